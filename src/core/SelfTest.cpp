// SPDX-License-Identifier: MIT
#include "SelfTest.h"

#include "BoardSession.h"
#include "DeadlineTimer.h"
#include "SelfTestPort.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
bool sameResult(const ChannelResult& a, const ChannelResult& b) {
    return a.status == b.status && a.coupledWith == b.coupledWith;
}

// A board in stages sends its next report about as fast as it answers; three answer times
// leave room for the jitter of a loaded machine, and cost a faulty step little more than a good
// one. Below 50 us the event loop's own delay would decide.
constexpr double kSettleLatencies = 3.0;
constexpr double kMinSettleMs = 0.05;
} // namespace

SelfTest::SelfTest(SelfTestPort& port, const SelfTestOptions& options, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_options(options)
    , m_plan(options.sequence, options.patterns, options.repeat)
    , m_stepTimer(new QTimer(this))
    , m_settleTimer(new DeadlineTimer(this)) {
    m_options.timeoutMs = std::max(m_options.timeoutMs, 1);
    m_options.repeat = std::max(m_options.repeat, 1);
    m_options.settleMs = std::max(m_options.settleMs, 0);
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setTimerType(Qt::PreciseTimer);
    m_stepTimer->setInterval(m_options.timeoutMs);
    connect(m_stepTimer, &QTimer::timeout, this, [this] {
        m_settleTimer->stop();
        if (!m_lastAck)
            ++m_owed;
        completeStep(m_lastAck);
    });
    connect(m_settleTimer, &DeadlineTimer::timeout, this, [this] {
        m_stepTimer->stop();
        completeStep(m_lastAck);
    });
    for (int channel = 0; channel < PayloadChannels; ++channel)
        m_published[std::size_t(channel)].channel = channel;
}

double SelfTest::settleMsFor(const QList<double>& latenciesMs, int timeoutMs) {
    double median = 0;
    if (!latenciesMs.isEmpty()) {
        QList<double> sorted = latenciesMs;
        const auto middle = sorted.begin() + sorted.size() / 2;
        std::nth_element(sorted.begin(), middle, sorted.end());
        median = *middle;
    }
    return std::clamp(kSettleLatencies * median, kMinSettleMs,
                      std::max(double(timeoutMs), kMinSettleMs));
}

double SelfTest::settleMs() const {
    return m_options.settleMs > 0 ? double(m_options.settleMs)
                                  : settleMsFor(m_latenciesMs, m_options.timeoutMs);
}

void SelfTest::start() {
    if (m_running)
        return;
    m_running = true;
    m_owed = 0;
    m_started = QDateTime::currentDateTimeUtc();
    m_portConnections = {
        connect(&m_port, &SelfTestPort::acknowledged, this, &SelfTest::acknowledge),
        connect(&m_port, &SelfTestPort::lost, this,
                [this] { finish(SelfTestResult::End::Unplugged); }),
    };
    sendStep();
}

void SelfTest::stop() {
    if (m_running)
        finish(SelfTestResult::End::Stopped);
}

void SelfTest::sendStep() {
    const std::optional<SelfTestStep> step = m_plan.next();
    if (!step) {
        finish(SelfTestResult::End::Completed);
        return;
    }
    m_step = *step;
    m_lastAck.reset();
    m_ignored = m_plan.diagnosis().provenStuck();
    m_sentNs = BoardSession::nowNs();
    if (!m_port.sendImage(m_step.image)) {
        if (m_running) // not already ended by the port's loss
            finish(SelfTestResult::End::WriteFailed, m_port.lastWriteError());
        return;
    }
    m_stepTimer->start();
}

void SelfTest::acknowledge(const Payload& payload, qint64 monotonicNs) {
    if (!m_running)
        return;
    const ChannelDiagnosis::Channels differing =
        (ChannelDiagnosis::channelsOf(payload) ^ ChannelDiagnosis::channelsOf(m_step.image)) &
        ~m_ignored;
    const bool matches = differing.none();
    // Read before this step's write, or owed by an earlier step: it answers an earlier one.
    if (monotonicNs < m_sentNs || (m_owed > 0 && !matches)) {
        m_owed = std::max(m_owed - 1, 0);
        return;
    }
    // Stamped after this step's time ran out: the step timed out even if its timer has not
    // run yet (a busy event loop), and the late answer is spent on it.
    if (monotonicNs - m_sentNs > qint64(m_options.timeoutMs) * 1'000'000) {
        m_stepTimer->stop();
        m_settleTimer->stop();
        completeStep(m_lastAck);
        return;
    }
    if (!m_lastAck)
        m_latenciesMs.append(double(monotonicNs - m_sentNs) / 1e6);
    m_lastAck = payload;
    if (matches) {
        m_owed = 0;
        m_stepTimer->stop();
        m_settleTimer->stop();
        completeStep(payload);
        return;
    }
    // Settled once nothing newer has come for the settle time after this report was read; a
    // report that waited in the queue has already used part of it.
    m_settleTimer->startAt(monotonicNs + qint64(std::llround(settleMs() * 1e6)));
}

void SelfTest::completeStep(std::optional<Payload> ack) {
    const SelfTestStep step = m_step;
    m_plan.record(ack);
    emit progress(m_plan.stepsDone(), m_plan.stepsPlanned(), step.pattern, step.index);
    if (!m_running)
        return; // stopped from a slot
    publishChannels();
    if (!m_running)
        return;
    sendStep();
}

// Only channels whose evidence changed can have changed status: after the first steps that is
// rarely any, and recomputing all 256 each step would show against a fast board's echo.
void SelfTest::publishChannels() {
    const ChannelDiagnosis::Channels changed = m_plan.diagnosis().takeChanged();
    bool updated = false;
    for (std::size_t channel = changed._Find_first(); channel < changed.size();
         channel = changed._Find_next(channel)) {
        ChannelResult now = m_plan.diagnosis().result(int(channel));
        ChannelResult& shown = m_published[channel];
        if (sameResult(now, shown))
            continue;
        shown = std::move(now);
        updated = true;
    }
    if (updated)
        emit channelsUpdated(m_published);
}

void SelfTest::finish(SelfTestResult::End end, HidError writeError) {
    m_running = false;
    m_stepTimer->stop();
    m_settleTimer->stop();
    for (const auto& connection : std::as_const(m_portConnections))
        disconnect(connection);
    m_portConnections.clear();
    if (end != SelfTestResult::End::Unplugged && m_options.restoreImage)
        m_port.sendImage(*m_options.restoreImage);

    SelfTestResult result;
    result.started = m_started;
    result.finished = QDateTime::currentDateTimeUtc();
    result.timeoutMs = m_options.timeoutMs;
    result.repeat = m_options.repeat;
    result.sequence = m_options.sequence;
    result.steps = m_plan.stepsDone();
    result.settleMs = m_options.settleMs > 0 ? double(m_options.settleMs) : settleMs();
    result.settleAuto = m_options.settleMs == 0;
    result.channels = m_plan.diagnosis().results();
    result.passed = int(std::count_if(result.channels.begin(), result.channels.end(),
                                      [](auto& c) { return c.status == ChannelStatus::Ok; }));
    result.failed = PayloadChannels - result.passed;
    result.latency = LatencyStats::fromSamples(m_latenciesMs);
    result.end = end;
    result.writeError = writeError;
    emit finished(result);
}

#include "moc_SelfTest.cpp"
#include "moc_SelfTestPort.cpp"
