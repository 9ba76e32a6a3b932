// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;
class QWindow;

// Repaints the changed LEDs of one top-level window together, at most once per display
// refresh: the window's own update request (QWindow::requestUpdate) gives the moment, and a
// frame that would come sooner than one refresh after the last waits for the rest of it.
// A flood of changes then costs one frame per refresh, not one per event-loop turn. Where a
// frame costs more than a quarter of that time (a slow machine, an emulated one), frames are
// spaced further, so painting never takes the thread from the reports it shows.
class LedFramePacer : public QObject {
    Q_OBJECT
public:
    // The pacer of widget's top-level window, created as its child the first time.
    static LedFramePacer* of(QWidget* widget);

    // widget->update() at the next frame. Without a native window, at once.
    void schedule(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    explicit LedFramePacer(QWidget* window);
    qint64 refreshNs() const;
    qint64 frameGapNs() const;
    bool paintMeasured(QEvent* event);
    void requestFrame();
    void frameDue();
    void flush();

    QWidget* m_window;
    QPointer<QWindow> m_handle; // the native window whose update requests we watch
    std::vector<QPointer<QWidget>> m_dirty;
    bool m_requested = false; // an update request of ours is on its way
    QElapsedTimer m_requestedAt;
    QElapsedTimer m_lastFrame;
    bool m_measureNextPaint = false; // the window's next paint draws our LEDs
    qint64 m_frameCpuNs = 0;         // the UI thread's time for the last LED frame
    QBasicTimer m_waitTimer;
};
