// SPDX-License-Identifier: MIT
#include "GetCommand.h"

#include "BoardSession.h"
#include "CliOutput.h"
#include "ExitCode.h"
#include "PayloadText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Waits for one acknowledgment and prints it, without sending anything to the board itself.
// start() opens the board, subscribes to acknowledgments and arms a one-shot timer. Whichever
// comes first ends the command: onAcknowledged() prints the payload and finishes with Ok, the
// timer finishes with BoardFailed.
GetCommand::GetCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                       QObject* parent)
    : Command(backend, invocation, output, parent) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_output.error(tr("no acknowledgment within %1 ms").arg(m_invocation.timeoutMs));
        finish(ExitCode::BoardFailed);
    });
}

void GetCommand::start() {
    if (!openBoard())
        return;
    followBoardTrouble();
    connect(&session(), &BoardSession::acknowledged, this, &GetCommand::onAcknowledged);
    m_timeout.start(m_invocation.timeoutMs);
}

void GetCommand::onAcknowledged(const Payload& payload, qint64 monotonicNs) {
    // The command may already have finished, by timeout for instance, when another acknowledgment
    // arrives; without this check a second result would be printed.
    if (isFinished())
        return;
    m_timeout.stop();
    const QList<int> on = PayloadText::channelsOn(payload);
    if (m_invocation.format == CliInvocation::Format::Json) {
        QJsonArray channels;
        for (int n : on)
            channels.append(n);
        // timeUs comes from an integer division, so 1234567 ns is written as 1234.
        const QJsonObject object{{QStringLiteral("channels"), channels},
                                 {QStringLiteral("hex"), PayloadText::toHex(payload)},
                                 {QStringLiteral("timeUs"), monotonicNs / 1000}};
        m_output.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    } else {
        m_output.line(PayloadText::channelList(on));
        m_output.line(PayloadText::toHex(payload));
    }
    finish(ExitCode::Ok);
}

#include "moc_GetCommand.cpp"
