// SPDX-License-Identifier: MIT
#include "InputFlood.h"

#include "SimulatedBackend.h"

#include <QMetaObject>
#include <QThread>

#include <thread>

namespace {
constexpr int kReportSize = 65; // report ID 0, then the 64-byte payload
}

InputFlood::InputFlood(SimulatedBackend* backend, QString path, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_path(std::move(path)) {}

InputFlood::~InputFlood() {
    stop();
}

void InputFlood::start(int reportsPerSecond, std::chrono::milliseconds duration) {
    if (isRunning())
        return;
    if (m_thread)
        m_thread->wait();
    m_stop = false;
    m_thread.reset(
        QThread::create([this, reportsPerSecond, duration] { run(reportsPerSecond, duration); }));
    m_thread->start();
}

void InputFlood::stop() {
    m_stop = true;
    if (m_thread)
        m_thread->wait();
}

bool InputFlood::isRunning() const {
    return m_thread && m_thread->isRunning();
}

QByteArray InputFlood::floodReport(quint64 n) {
    // Diagonal stripes that move by one channel per report.
    QByteArray report(kReportSize, '\0');
    for (int i = 1; i < kReportSize; ++i)
        report[i] = char(1u << ((n + quint64(i)) % 8));
    return report;
}

// The board answers each output report with its payload: the last one written is what its
// LEDs show when nothing else arrives.
QByteArray InputFlood::currentEcho() const {
    QByteArray report(kReportSize, '\0');
    const QList<QByteArray> writes = m_backend->writes(m_path);
    if (!writes.isEmpty()) {
        const QByteArray& last = writes.constLast();
        for (int i = 1; i < kReportSize && i < last.size(); ++i)
            report[i] = last[i];
    }
    return report;
}

// Runs on the worker thread; touches only the backend, which is thread-safe.
void InputFlood::run(int reportsPerSecond, std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const quint64 droppedBefore = m_backend->inputDropped(m_path);
    const auto begin = Clock::now();
    const auto end = begin + duration;
    quint64 sent = 0;
    while (!m_stop && Clock::now() < end) {
        const auto elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto due = quint64(elapsed * reportsPerSecond);
        for (; sent < due && !m_stop; ++sent)
            m_backend->pushInput(m_path, floodReport(sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!m_stop)
        m_backend->pushInput(m_path, currentEcho(), 1000);
    // Counted per plug: a re-plug during the flood starts again from zero.
    const quint64 droppedNow = m_backend->inputDropped(m_path);
    const quint64 dropped = droppedNow >= droppedBefore ? droppedNow - droppedBefore : droppedNow;
    QMetaObject::invokeMethod(
        this, [this, sent, dropped] { emit finished(sent, dropped); }, Qt::QueuedConnection);
}

#include "moc_InputFlood.cpp"
