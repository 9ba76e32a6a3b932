// SPDX-License-Identifier: MIT
#include "BoardSessionPort.h"

#include "BoardSession.h"

BoardSessionPort::BoardSessionPort(BoardSession& session, QObject* parent)
    : SelfTestPort(parent)
    , m_session(session) {
    connect(&m_session, &BoardSession::acknowledged, this, &SelfTestPort::acknowledged);
    connect(&m_session, &BoardSession::unplugged, this, &SelfTestPort::lost);
}

bool BoardSessionPort::sendImage(const Payload& image) {
    if (m_session.send(image))
        return true;
    m_lastWriteError = m_session.error();
    return false;
}

#include "moc_BoardSessionPort.cpp"
