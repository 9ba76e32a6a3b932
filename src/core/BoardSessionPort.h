// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestPort.h"

class BoardSession;

// The self-test's port over a BoardSession; the session outlives it.
class BoardSessionPort : public SelfTestPort {
    Q_OBJECT
public:
    explicit BoardSessionPort(BoardSession& session, QObject* parent = nullptr);

    bool sendImage(const Payload& image) override;
    HidError lastWriteError() const override { return m_lastWriteError; }

private:
    BoardSession& m_session;
    HidError m_lastWriteError;
};
