// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"

#include <QTimer>

// get: waits for the next acknowledgment and prints the channels that are on, then its hex.
class GetCommand : public Command {
    Q_OBJECT
public:
    GetCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
               QObject* parent = nullptr);
    void start() override;

private:
    void onAcknowledged(const Payload& payload, qint64 monotonicNs);

    QTimer m_timeout;
};
