// SPDX-License-Identifier: MIT
#include "DeadlineTimer.h"

#include "MonotonicClock.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

// Windows: the millisecond timer, rounding up, so a settle time is never cut short. Qt's
// precise timers there are the system's multimedia timers, good to about a millisecond.
DeadlineTimer::DeadlineTimer(QObject* parent)
    : QObject(parent)
    , m_fallback(new QTimer(this)) {
    m_fallback->setSingleShot(true);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, &DeadlineTimer::expire);
}

DeadlineTimer::~DeadlineTimer() = default;

void DeadlineTimer::startAt(qint64 monotonicNs) {
    const qint64 leftNs = std::max<qint64>(monotonicNs - MonotonicClock::nowNs(), 0);
    m_fallback->start(std::chrono::milliseconds((leftNs + 999'999) / 1'000'000));
    m_armed = true;
}

void DeadlineTimer::stop() {
    m_armed = false;
    m_fallback->stop();
}

void DeadlineTimer::expire() {
    if (!m_armed)
        return;
    m_armed = false;
    emit timeout();
}
