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

bool Command::openBoardToWrite() {
    if (!openBoard())
        return false;
    const QString path = session().board().path;
    switch (m_lock.tryLock(path)) {
    case BoardLock::Result::Taken:
        return true;
    case BoardLock::Result::Held:
        m_output.error(BoardOpener::heldMessage(m_lock.holder()));
        break;
    case BoardLock::Result::Failed:
        m_output.error(BoardOpener::lockFailedMessage(path, m_lock.errorCode()));
        break;
    }
    session().close();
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
    connect(m_session.get(), &BoardSession::readError, this, [this](HidError error) {
        if (isFinished())
            return;
        m_output.error(
            tr("cannot read from the board: %1 (error %2)").arg(error.text()).arg(error.code()));
        finish(ExitCode::NoBoard);
    });
}

void Command::writeFailed() {
    const HidError error = m_session->error();
    m_output.error(
        tr("cannot write to the board: %1 (error %2)").arg(error.text()).arg(error.code()));
    finish(ExitCode::NoBoard);
}

StoreConfig Command::storeConfig() const {
    return StoreConfig::load(StoreConfig::defaultFile());
}

std::optional<StoreLocation> Command::storeLocation(const StoreConfig& config,
                                                    QString* error) const {
    return config.location(m_invocation.store, error);
}

#include "moc_Command.cpp"
