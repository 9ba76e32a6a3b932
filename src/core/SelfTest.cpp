// SPDX-License-Identifier: MIT
#include "SelfTest.h"

#include "BoardSession.h"
#include "SelfTestPort.h"

#include <QTimer>

#include <algorithm>

namespace {
Payload singleChannel(int channel, bool on) {
    Payload image = on ? Payload{} : channelPattern(0xFF);
    setChannel(image, channel, on);
    return image;
}

ChannelDiagnosis::StepKind kindOf(SelfTestPattern pattern) {
    switch (pattern) {
    case SelfTestPattern::WalkingOne:
        return ChannelDiagnosis::StepKind::WalkingOne;
    case SelfTestPattern::WalkingZero:
        return ChannelDiagnosis::StepKind::WalkingZero;
    default:
        return ChannelDiagnosis::StepKind::Other;
    }
}

bool sameResult(const ChannelResult& a, const ChannelResult& b) {
    return a.status == b.status && a.coupledWith == b.coupledWith;
}
} // namespace

SelfTest::SelfTest(SelfTestPort& port, const SelfTestOptions& options, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_options(options)
    , m_steps(stepsFor(options.patterns))
    , m_stepTimer(new QTimer(this)) {
    m_options.timeoutMs = std::max(m_options.timeoutMs, 1);
    m_options.repeat = std::max(m_options.repeat, 1);
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setTimerType(Qt::PreciseTimer);
    m_stepTimer->setInterval(m_options.timeoutMs);
    connect(m_stepTimer, &QTimer::timeout, this, [this] {
        if (!m_lastAck)
            ++m_owed;
        completeStep(m_lastAck);
    });
    for (int channel = 0; channel < PayloadChannels; ++channel)
        m_published[std::size_t(channel)].channel = channel;
}

QList<SelfTest::Step> SelfTest::stepsFor(SelfTestPatterns patterns) {
    QList<Step> steps;
    if (patterns & SelfTestPattern::AllOff)
        steps.append({SelfTestPattern::AllOff, 0, Payload{}});
    if (patterns & SelfTestPattern::WalkingOne) {
        for (int channel = 0; channel < PayloadChannels; ++channel)
            steps.append({SelfTestPattern::WalkingOne, channel, singleChannel(channel, true)});
    }
    if (patterns & SelfTestPattern::WalkingZero) {
        for (int channel = 0; channel < PayloadChannels; ++channel)
            steps.append({SelfTestPattern::WalkingZero, channel, singleChannel(channel, false)});
    }
    if (patterns & SelfTestPattern::AllOn)
        steps.append({SelfTestPattern::AllOn, 0, channelPattern(0xFF)});
    if (patterns & SelfTestPattern::Checker55)
        steps.append({SelfTestPattern::Checker55, 0, channelPattern(0x55)});
    if (patterns & SelfTestPattern::CheckerAA)
        steps.append({SelfTestPattern::CheckerAA, 0, channelPattern(0xAA)});
    return steps;
}

void SelfTest::start() {
    if (m_running)
        return;
    m_running = true;
    m_stepsDone = 0;
    m_owed = 0;
    m_started = QDateTime::currentDateTimeUtc();
    m_portConnections = {
        connect(&m_port, &SelfTestPort::acknowledged, this, &SelfTest::acknowledge),
        connect(&m_port, &SelfTestPort::lost, this,
                [this] { finish(SelfTestResult::End::Unplugged); }),
    };
    if (m_steps.isEmpty()) {
        finish(SelfTestResult::End::Completed);
        return;
    }
    sendStep();
}

void SelfTest::stop() {
    if (m_running)
        finish(SelfTestResult::End::Stopped);
}

void SelfTest::sendStep() {
    const Step& step = m_steps[m_stepsDone % m_steps.size()];
    m_lastAck.reset();
    m_sentNs = BoardSession::nowNs();
    if (!m_port.sendImage(step.image)) {
        if (m_running) // not already ended by the port's loss
            finish(SelfTestResult::End::WriteFailed, m_port.lastWriteError());
        return;
    }
    m_stepTimer->start();
}

void SelfTest::acknowledge(const Payload& payload, qint64 monotonicNs) {
    if (!m_running)
        return;
    const Step& step = m_steps[m_stepsDone % m_steps.size()];
    const bool matches = sameChannels(payload, step.image);
    // Read before this step's write, or owed by an earlier step: it answers an earlier one.
    if (monotonicNs < m_sentNs || (m_owed > 0 && !matches)) {
        m_owed = std::max(m_owed - 1, 0);
        return;
    }
    // Stamped after this step's time ran out: the step timed out even if its timer has not
    // run yet (a busy event loop), and the late answer is spent on it.
    if (monotonicNs - m_sentNs > qint64(m_options.timeoutMs) * 1'000'000) {
        m_stepTimer->stop();
        completeStep(m_lastAck);
        return;
    }
    m_lastAck = payload;
    if (!matches)
        return;
    m_owed = 0;
    m_latenciesMs.append(double(monotonicNs - m_sentNs) / 1e6);
    m_stepTimer->stop();
    completeStep(payload);
}

void SelfTest::completeStep(std::optional<Payload> ack) {
    const Step& step = m_steps[m_stepsDone % m_steps.size()];
    m_diagnosis.addStep(step.image, ack, kindOf(step.pattern), step.index);
    ++m_stepsDone;
    emit progress(m_stepsDone, totalSteps(), step.pattern, step.index);
    if (!m_running)
        return; // stopped from a slot
    publishChannels();
    if (!m_running)
        return;
    if (m_stepsDone >= totalSteps())
        finish(SelfTestResult::End::Completed);
    else
        sendStep();
}

// Only channels whose evidence changed can have changed status: after the first steps that is
// rarely any, and recomputing all 256 each step would show against a fast board's echo.
void SelfTest::publishChannels() {
    const ChannelDiagnosis::Channels changed = m_diagnosis.takeChanged();
    bool updated = false;
    for (int channel = 0; channel < PayloadChannels; ++channel) {
        if (!changed[std::size_t(channel)])
            continue;
        ChannelResult now = m_diagnosis.result(channel);
        ChannelResult& shown = m_published[std::size_t(channel)];
        if (sameResult(now, shown))
            continue;
        shown = std::move(now);
        updated = true;
    }
    if (updated)
        emit channelsUpdated(m_published);
}

void SelfTest::finish(SelfTestResult::End end, int writeError) {
    m_running = false;
    m_stepTimer->stop();
    for (const auto& connection : std::as_const(m_portConnections))
        disconnect(connection);
    m_portConnections.clear();
    if (end != SelfTestResult::End::Unplugged)
        m_port.sendImage(m_options.restoreImage);

    SelfTestResult result;
    result.started = m_started;
    result.finished = QDateTime::currentDateTimeUtc();
    result.timeoutMs = m_options.timeoutMs;
    result.repeat = m_options.repeat;
    result.channels = m_diagnosis.results();
    result.passed = int(std::count_if(result.channels.begin(), result.channels.end(),
                                      [](auto& c) { return c.status == ChannelStatus::Ok; }));
    result.failed = PayloadChannels - result.passed;
    result.latency = LatencyStats::fromSamples(m_latenciesMs);
    result.end = end;
    result.writeError = writeError;
    emit finished(result);
}
