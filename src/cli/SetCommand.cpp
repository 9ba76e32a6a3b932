// SPDX-License-Identifier: MIT
#include "SetCommand.h"

#include "BoardSession.h"
#include "CliOutput.h"
#include "ExitCode.h"
#include "PayloadText.h"

SetCommand::SetCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                       QObject* parent)
    : Command(backend, invocation, output, parent) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &SetCommand::onTimeout);
}

void SetCommand::start() {
    if (!openBoardToWrite())
        return;
    followBoardTrouble();
    connect(&session(), &BoardSession::acknowledged, this, &SetCommand::onAcknowledged);
    m_sentNs = BoardSession::nowNs();
    if (!session().send(m_invocation.image)) {
        writeFailed();
        return;
    }
    m_timeout.start(m_invocation.timeoutMs);
}

void SetCommand::onAcknowledged(const Payload& payload, qint64 monotonicNs) {
    // A report read before our write answers something else.
    if (isFinished() || monotonicNs < m_sentNs)
        return;
    m_lastAck = payload;
    if (sameChannels(payload, m_invocation.image)) {
        m_timeout.stop();
        finish(ExitCode::Ok);
    }
}

void SetCommand::onTimeout() {
    m_output.error(tr("no matching acknowledgment within %1 ms").arg(m_invocation.timeoutMs));
    m_output.error(tr("sent:             %1").arg(PayloadText::toHex(m_invocation.image)));
    if (m_lastAck)
        m_output.error(tr("last acknowledged: %1").arg(PayloadText::toHex(*m_lastAck)));
    else
        m_output.error(tr("the board sent nothing"));
    finish(ExitCode::BoardFailed);
}

#include "moc_SetCommand.cpp"
