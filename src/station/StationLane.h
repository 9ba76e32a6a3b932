// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceEntry.h"
#include "SelfTest.h"
#include "SelfTestResult.h"

#include <QObject>
#include <QThread>

#include <atomic>

class HidBackend;

// One board of the station that the main window does not hold, on a thread of its own: a
// peer of the window's backend, a controller that checks out only this board, its binding
// (lock, writes, journal) and, while one runs, its self-test. The UI thread only hears what
// changed. Lives on the UI thread; its worker lives on the lane's thread.
class StationLane : public QObject {
    Q_OBJECT
public:
    // backend: the window's; the lane makes its own peer of it, on its own thread.
    StationLane(const HidBackend& backend, const DeviceEntry& board, QObject* parent = nullptr);
    // Stops a running test (not recorded) and joins the thread.
    ~StationLane() override;

    const DeviceEntry& board() const { return m_board; }
    // Present, ours to write and open.
    bool usable() const { return m_usable; }
    // Who holds the board, or why it cannot be opened; empty when usable or not seen yet.
    QString problem() const { return m_problem; }
    bool isTesting() const { return m_testing; }
    // Steps done and known so far of the running test; read from the UI thread at leisure.
    int stepsDone() const { return m_stepsDone.load(std::memory_order_relaxed); }
    int stepsTotal() const { return m_stepsTotal.load(std::memory_order_relaxed); }

    // Starts the self-test when the board is usable and no test runs; false otherwise.
    bool startTest(const SelfTestOptions& options);

signals:
    void stateChanged();
    void testFinished(const SelfTestResult& result);

private:
    class Worker;
    void takeState(bool usable, const QString& problem);
    void takeRefusal();
    void takeResult(const SelfTestResult& result);

    DeviceEntry m_board;
    bool m_usable = false;
    QString m_problem;
    bool m_testing = false;
    std::atomic<int> m_stepsDone{0};
    std::atomic<int> m_stepsTotal{0};
    Worker* m_worker = nullptr; // lives on m_thread
    QThread m_thread;
};
