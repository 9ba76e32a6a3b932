// SPDX-License-Identifier: MIT
#include "LedFramePacer.h"

#include <QEvent>
#include <QMetaObject>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <ctime>

namespace {
// What a screen that does not say its rate most likely runs at.
constexpr qreal kFallbackRefreshHz = 60.0;
// A request this old was lost (the window was hidden meanwhile): ask again.
constexpr qint64 kLostRequestMs = 250;
// LED frames take at most this share of the UI thread: the gap between two is at least this
// many times what the last one cost.
constexpr qint64 kFrameCostFactor = 4;
// However slow a frame was (the time measured may hold other work), the LEDs show the latest
// state at least this often.
constexpr qint64 kLongestGapNs = 250'000'000;

qint64 threadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
} // namespace

LedFramePacer::LedFramePacer(QWidget* window)
    : QObject(window)
    , m_window(window) {
    m_window->installEventFilter(this);
}

LedFramePacer* LedFramePacer::of(QWidget* widget) {
    QWidget* window = widget->window();
    if (auto* pacer = window->findChild<LedFramePacer*>(QString(), Qt::FindDirectChildrenOnly))
        return pacer;
    return new LedFramePacer(window);
}

void LedFramePacer::schedule(QWidget* widget) {
    QWindow* handle = m_window->windowHandle();
    if (!handle) {
        widget->update();
        return;
    }
    m_dirty.emplace_back(widget);
    if (handle != m_handle) {
        // A new native window (first show, or re-created): no request of ours is pending on it.
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        m_handle->installEventFilter(this);
        m_requested = false;
    }
    if (m_waitTimer.isActive())
        return;
    if (!m_requested || m_requestedAt.elapsed() > kLostRequestMs)
        requestFrame();
}

void LedFramePacer::requestFrame() {
    m_requested = true;
    m_requestedAt.start();
    m_handle->requestUpdate();
}

// The window's native update request would repaint it whole; ours only asks for the LEDs, so
// it stops here. The widget's own update request is only timed.
bool LedFramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::UpdateRequest && m_measureNextPaint)
        return paintMeasured(event);
    if (watched != m_handle || event->type() != QEvent::UpdateRequest || !m_requested)
        return QObject::eventFilter(watched, event);
    m_requested = false;
    frameDue();
    return true;
}

// The widget's own update request paints the window's dirty region; a queued call runs once
// it has returned. Timed on the thread's own clock, so the machine's load does not count.
bool LedFramePacer::paintMeasured(QEvent*) {
    m_measureNextPaint = false;
    const qint64 before = threadCpuNs();
    QMetaObject::invokeMethod(
        this, [this, before] { m_frameCpuNs = threadCpuNs() - before; }, Qt::QueuedConnection);
    return false;
}

qint64 LedFramePacer::frameGapNs() const {
    return std::max(refreshNs(), std::min(m_frameCpuNs * kFrameCostFactor, kLongestGapNs));
}

void LedFramePacer::frameDue() {
    const qint64 gap = frameGapNs();
    const qint64 since = m_lastFrame.isValid() ? m_lastFrame.nsecsElapsed() : gap;
    if (since >= gap) {
        flush();
        return;
    }
    const int waitMs = int((gap - since + 999'999) / 1'000'000);
    m_waitTimer.start(waitMs, Qt::PreciseTimer, this);
}

void LedFramePacer::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_waitTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_waitTimer.stop();
    flush();
}

// The LEDs paint together in the window's next paint, right after this.
void LedFramePacer::flush() {
    m_lastFrame.start();
    m_measureNextPaint = true;
    std::vector<QPointer<QWidget>> dirty;
    dirty.swap(m_dirty);
    for (const QPointer<QWidget>& widget : dirty) {
        if (widget)
            widget->update();
    }
}

qint64 LedFramePacer::refreshNs() const {
    const QScreen* screen = m_window->screen();
    qreal hz = screen ? screen->refreshRate() : kFallbackRefreshHz;
    if (!(hz >= 1.0))
        hz = kFallbackRefreshHz;
    return qint64(1e9 / hz);
}

#include "moc_LedFramePacer.cpp"
