// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// A single-shot timer on the monotonic clock of the report timestamps, to the nanosecond: a
// QTimer counts whole milliseconds, twenty times a simulated board's echo and more than a
// USB board's. Fires on the thread it lives on, through the event loop. Without a timerfd (the
// process out of descriptors) it falls back to a QTimer, rounding up to the millisecond.
// The platform seam of settling: DeadlineTimer.cpp (timerfd) on Linux, DeadlineTimer_win.cpp
// (the millisecond QTimer) on Windows.
class DeadlineTimer : public QObject {
    Q_OBJECT
public:
    explicit DeadlineTimer(QObject* parent = nullptr);
    ~DeadlineTimer() override;

    // Fires once at this time of MonotonicClock::nowNs(), at once when it has passed.
    void startAt(qint64 monotonicNs);
    void stop();
    bool isActive() const { return m_armed; }

signals:
    void timeout();

private:
    void expire();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
    bool m_armed = false;
};
