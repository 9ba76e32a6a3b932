// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"

#include <QTimer>

#include <optional>

// set: sends exactly the given image as one report, then waits for the acknowledgment that
// matches it.
class SetCommand : public Command {
    Q_OBJECT
public:
    SetCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
               QObject* parent = nullptr);
    void start() override;

private:
    void onAcknowledged(const Payload& payload, qint64 monotonicNs);
    void onTimeout();

    QTimer m_timeout;
    qint64 m_sentNs = 0;
    std::optional<Payload> m_lastAck;
};
