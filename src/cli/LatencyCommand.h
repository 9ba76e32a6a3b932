// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"

#include <QList>
#include <QTimer>

// latency: round trips of alternating images (checkerboards 0x55 and 0xAA, so every channel
// toggles each time), each sent once the previous one was acknowledged or timed out. Every
// channel is switched off afterwards.
class LatencyCommand : public Command {
    Q_OBJECT
public:
    LatencyCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                   QObject* parent = nullptr);
    void start() override;
    // Like ping: what was measured so far is printed.
    void interrupt(int signalNumber) override;

private:
    void sendNext();
    void onAcknowledged(const Payload& payload, qint64 monotonicNs);
    void onTimeout();
    void report(int interruptedBy);

    QTimer m_timeout;
    Payload m_expected{};
    qint64 m_sentNs = 0;
    int m_round = 0;
    int m_lost = 0;
    bool m_waiting = false;
    QList<double> m_samplesMs;
};
