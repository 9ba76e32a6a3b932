// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"
#include "ReportFiles.h"
#include "RunRecorder.h"
#include "SelfTestReport.h"

#include <QList>
#include <QStringList>

#include <memory>

class ParallelSelfTest;

// selftest --all, or --device given several times: every chosen board tested at once, each
// recorded with its own board and note. Each board's summary is printed as it ends; the runs are
// recorded and the reports written once all have ended, and a table closes the run. Exit status:
// 3 when a board could not be tested (busy, missing, gone before its end), else 1 when one
// failed, else 0.
class ParallelSelfTestCommand : public Command {
    Q_OBJECT
public:
    ParallelSelfTestCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                            QObject* parent = nullptr);
    ~ParallelSelfTestCommand() override;
    void start() override;
    void interrupt(int signalNumber) override;

private:
    struct Outcome {
        BoardReport report;
        RunRecorder::Recording recording;
        QString reason; // a few words for the table, when it could not be tested
        int stepsDone = 0;
        int stepsTotal = 0;
    };

    bool prepareBoards(const QStringList& selectors);
    void explainUntested(int index);
    void onBoardFinished(int index);
    void recordRuns();
    void onFinished();
    void showProgress();
    void say(const QString& text);
    QByteArray jsonOf(const Outcome& outcome) const;
    void printTable();
    int exitCode() const;

    ReportFiles m_reports;
    std::unique_ptr<ParallelSelfTest> m_test;
    QList<Outcome> m_outcomes;
    bool m_written = true;
    int m_interruptedBy = 0;
};
