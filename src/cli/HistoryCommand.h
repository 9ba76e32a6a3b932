// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"
#include "ResultStore.h"

// history: the stored self-tests, newest first, as a table, JSON or CSV; with --channel one
// channel's status over the runs and since when it fails; with --summary the passes and
// failures of each board.
class HistoryCommand : public Command {
    Q_OBJECT
public:
    using Command::Command;
    void start() override;

private:
    void print(ResultStore* store);
    // Why nothing is listed; store: nothing when there is none yet.
    QString nothingListed(ResultStore* store) const;
    void printRuns(const QList<RunRecord>& runs);
    void printChannel(const QList<RunRecord>& runs, int channel);
    void printSummary(const QList<BoardTally>& boards);

    QString m_nothingListed;
};
