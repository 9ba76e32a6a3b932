// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

class QThread;
class SimulatedBackend;

// Floods one simulated device with input reports from a worker thread, at a steady rate and with
// a pattern that changes on every report, then ends on the pattern the board echoes now, so the
// LEDs settle where they were. Reports the device's queue cannot take are dropped and counted
// by the backend, as the kernel does.
class InputFlood : public QObject {
    Q_OBJECT
public:
    InputFlood(SimulatedBackend* backend, QString path, QObject* parent = nullptr);
    ~InputFlood() override; // stops the worker and waits for it

    void start(int reportsPerSecond, std::chrono::milliseconds duration);
    void stop();
    bool isRunning() const;

    // The payload of the n-th report of a flood.
    static QByteArray floodReport(quint64 n);

signals:
    // On the UI thread, once the worker has ended: reports sent, and those the device dropped.
    void finished(quint64 sent, quint64 dropped);

private:
    void run(int reportsPerSecond, std::chrono::milliseconds duration);
    QByteArray currentEcho() const;

    SimulatedBackend* m_backend;
    QString m_path;
    std::atomic_bool m_stop{false};
    std::unique_ptr<QThread> m_thread;
};
