// SPDX-License-Identifier: MIT
#include "Command.h"

#include "BoardOpener.h"
#include "BoardSession.h"
#include "CliOutput.h"
#include "ExitCode.h"

Command::Command(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                 QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_invocation(invocation)
    , m_output(output) {}

Command::~Command() = default;

void Command::interrupt(int signalNumber) {
    finish(ExitCode::InterruptedBase + signalNumber);
}

void Command::finish(int exitCode) {
    if (m_finished)
        return;
    m_finished = true;
    emit finished(exitCode);
}

bool Command::openBoard() {
    m_session = std::make_unique<BoardSession>(m_backend);
    if (BoardOpener::open(*m_session, m_backend, m_invocation.device, m_output))
        return true;
    finish(ExitCode::NoBoard);
    return false;
}

void Command::followBoardTrouble() {
    connect(m_session.get(), &BoardSession::unplugged, this, [this] {
        if (isFinished())
            return;
        m_output.error(tr("the board was unplugged"));
        finish(ExitCode::NoBoard);
    });
    connect(m_session.get(), &BoardSession::readError, this, [this](int code) {
        if (isFinished())
            return;
        m_output.error(
            tr("cannot read from the board: %1 (error %2)").arg(qt_error_string(code)).arg(code));
        finish(ExitCode::NoBoard);
    });
}

void Command::writeFailed() {
    const int code = m_session->errorCode();
    m_output.error(
        tr("cannot write to the board: %1 (error %2)").arg(qt_error_string(code)).arg(code));
    finish(ExitCode::NoBoard);
}
