// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"
#include "Journal.h"

#include <QTimer>

// watch: one line per event of the board until Ctrl-C or the end of --duration. The board may
// be unplugged and plugged in again meanwhile: that is two more events.
class WatchCommand : public Command {
    Q_OBJECT
public:
    WatchCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                 QObject* parent = nullptr);
    void start() override;
    void interrupt(int signalNumber) override;

    static QString textLine(const JournalEvent& event);

private:
    void record(JournalEvent::Kind kind, const Payload& data, qint64 monotonicNs, int errorCode = 0,
                const QString& text = {});
    void print(const JournalEvent& event);
    QString boardPath();

    Journal m_journal{1}; // only for `changed`: each event is printed as it comes
    QTimer m_duration;
};
