// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

// Turns the requests to stop into a Qt signal on the thread that made it, with the number of
// the matching POSIX signal: SIGINT for Ctrl+C, SIGTERM for a polite kill (Linux) or the console
// closing (Windows). The platform seam of stopping: SignalNotifier.cpp (a self-pipe written by
// the signal handler) on Linux, SignalNotifier_win.cpp (a console control handler) on Windows.
//
// The handler must find the notifier without any object, so the program has one piece of
// static state for it. One notifier at a time; a second request of the same kind ends the
// program as the system would, for when stopping cleanly hangs.
class SignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit SignalNotifier(QObject* parent = nullptr);
    ~SignalNotifier() override;

    bool isActive() const { return m_state != nullptr; }

    // A write to a closed pipe fails with an error the writer sees instead of ending the
    // program; where the system has no such signal there is nothing to do.
    static void ignoreBrokenPipe();

signals:
    void received(int signalNumber);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
