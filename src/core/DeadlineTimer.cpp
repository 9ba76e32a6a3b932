// SPDX-License-Identifier: MIT
#include "DeadlineTimer.h"

#include "MonotonicClock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/timerfd.h>
#include <unistd.h>

// The report timestamps come from std::chrono::steady_clock, which is CLOCK_MONOTONIC here.
DeadlineTimer::DeadlineTimer(QObject* parent)
    : QObject(parent)
    , m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (m_fd < 0) {
        qWarning("timerfd_create: %s; settle times rounded up to the millisecond",
                 qPrintable(qt_error_string(errno)));
        m_fallback = new QTimer(this);
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback, &QTimer::timeout, this, &DeadlineTimer::expire);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeadlineTimer::expire);
}

DeadlineTimer::~DeadlineTimer() {
    delete m_notifier; // before its descriptor goes
    if (m_fd >= 0)
        ::close(m_fd);
}

void DeadlineTimer::startAt(qint64 monotonicNs) {
    if (m_fallback) {
        const qint64 leftNs = std::max<qint64>(monotonicNs - MonotonicClock::nowNs(), 0);
        m_fallback->start(std::chrono::milliseconds((leftNs + 999'999) / 1'000'000));
        m_armed = true;
        return;
    }
    // Zero would disarm the timer: a time already passed is one nanosecond after the origin.
    const qint64 at = std::max<qint64>(monotonicNs, 1);
    itimerspec deadline{};
    deadline.it_value.tv_sec = time_t(at / 1'000'000'000);
    deadline.it_value.tv_nsec = long(at % 1'000'000'000);
    timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &deadline, nullptr);
    m_armed = true;
}

void DeadlineTimer::stop() {
    m_armed = false;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
    const itimerspec disarm{};
    timerfd_settime(m_fd, 0, &disarm, nullptr);
}

void DeadlineTimer::expire() {
    if (m_fd >= 0) {
        quint64 expirations = 0;
        // Drained whatever happens: a stale expiry of a timer since stopped or moved must not
        // keep the notifier firing.
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    }
    if (!m_armed)
        return;
    m_armed = false;
    emit timeout();
}

#include "moc_DeadlineTimer.cpp"
