// SPDX-License-Identifier: MIT
#include "LatencyCommand.h"

#include "BoardSession.h"
#include "CliOutput.h"
#include "CliWording.h"
#include "ExitCode.h"
#include "LatencySummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Measures how long the board takes to acknowledge an image, one image at a time. sendNext()
// starts a round; onAcknowledged() or onTimeout() closes it and calls sendNext() again, until the
// count is reached or interrupt() cuts the series short. Both endings go through report(), which
// prints the samples and finishes. m_waiting marks an open round, so acknowledgments outside one
// are ignored.
LatencyCommand::LatencyCommand(HidBackend& backend, const CliInvocation& invocation,
                               CliOutput& output, QObject* parent)
    : Command(backend, invocation, output, parent) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &LatencyCommand::onTimeout);
}

void LatencyCommand::start() {
    if (!openBoardToWrite())
        return;
    followBoardTrouble();
    connect(&session(), &BoardSession::acknowledged, this, &LatencyCommand::onAcknowledged);
    sendNext();
}

void LatencyCommand::sendNext() {
    if (isFinished())
        return;
    // m_round counts the images begun, so a lost one uses up a round and is not repeated.
    if (m_round == m_invocation.count) {
        report(0);
        return;
    }
    // The two patterns are complements, so a late answer to the previous image cannot match this
    // one. A count of 3 sends 0x55, 0xAA, 0x55.
    m_expected = channelPattern(m_round % 2 ? 0xAA : 0x55);
    ++m_round;
    // Taken before send(), so the time spent writing is part of the round trip.
    m_sentNs = BoardSession::nowNs();
    if (!session().send(m_expected)) {
        writeFailed();
        return;
    }
    m_waiting = true;
    m_timeout.start(m_invocation.timeoutMs);
    m_output.progress(tr("round trip %1/%2").arg(m_round).arg(m_invocation.count));
}

void LatencyCommand::onAcknowledged(const Payload& payload, qint64 monotonicNs) {
    // The time check rejects answers older than this image, such as one from two rounds back,
    // which has the same pattern.
    if (!m_waiting || monotonicNs < m_sentNs || !sameChannels(payload, m_expected))
        return;
    m_waiting = false;
    m_timeout.stop();
    // Nanoseconds to milliseconds: 1250000 becomes 1.25.
    m_samplesMs.append(static_cast<double>(monotonicNs - m_sentNs) / 1e6);
    sendNext();
}

void LatencyCommand::onTimeout() {
    m_waiting = false;
    ++m_lost;
    sendNext();
}

void LatencyCommand::interrupt(int signalNumber) {
    if (isFinished())
        return;
    m_timeout.stop();
    m_waiting = false;
    report(signalNumber);
}

void LatencyCommand::report(int interruptedBy) {
    // Sent after the measuring, so its acknowledgment finds no open round and adds no sample.
    if (session().isPluggedIn())
        session().send(Payload{});
    const LatencySummary summary(m_samplesMs);
    if (m_invocation.format == CliInvocation::Format::Json) {
        QJsonArray samples;
        for (double ms : m_samplesMs)
            samples.append(ms);
        const QJsonObject object{{QStringLiteral("samples"), summary.samples()},
                                 {QStringLiteral("lost"), m_lost},
                                 {QStringLiteral("timeoutMs"), m_invocation.timeoutMs},
                                 {QStringLiteral("minMs"), summary.minMs()},
                                 {QStringLiteral("medianMs"), summary.medianMs()},
                                 {QStringLiteral("p99Ms"), summary.p99Ms()},
                                 {QStringLiteral("maxMs"), summary.maxMs()},
                                 {QStringLiteral("samplesMs"), samples}};
        m_output.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    } else {
        m_output.line(tr("%1 round trips, %2 lost (timeout %3 ms)")
                          .arg(summary.samples())
                          .arg(m_lost)
                          .arg(m_invocation.timeoutMs));
        if (summary.samples() > 0) {
            m_output.line(tr("min %1 ms  median %2 ms  p99 %3 ms  max %4 ms")
                              .arg(CliWording::decimal(summary.minMs()),
                                   CliWording::decimal(summary.medianMs()),
                                   CliWording::decimal(summary.p99Ms()),
                                   CliWording::decimal(summary.maxMs())));
            for (const QString& line : summary.histogram())
                m_output.line(line);
        }
    }
    // A lost acknowledgment outranks an interruption. Stopped by Ctrl-C after 40 good rounds, the
    // command ends with Ok; stopped before the first sample, with InterruptedBase + 2.
    if (m_lost > 0) {
        m_output.error(tr("%n acknowledgment(s) did not come within the timeout", "", m_lost));
        finish(ExitCode::BoardFailed);
    } else if (interruptedBy != 0 && summary.samples() == 0) {
        finish(ExitCode::InterruptedBase + interruptedBy);
    } else {
        finish(ExitCode::Ok);
    }
}

#include "moc_LatencyCommand.cpp"
