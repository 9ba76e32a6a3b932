// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"
#include "ReportFiles.h"
#include "RunRecorder.h"
#include "SelfTest.h"
#include "SelfTestResult.h"

#include <QStringList>

#include <memory>

class BoardSessionPort;

// selftest on one board: runs the self-test, prints a summary and writes the reports asked
// for. The board gets every channel off afterwards, however the test ends, unless --keep.
// Several boards are ParallelSelfTestCommand's.
class SelfTestCommand : public Command {
    Q_OBJECT
public:
    SelfTestCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                    QObject* parent = nullptr);
    ~SelfTestCommand() override;
    void start() override;
    void interrupt(int signalNumber) override;

    // What both selftest commands share.
    static SelfTestOptions options(const CliInvocation& invocation);
    // Why a run that did not complete ended; empty when it completed.
    static QString endError(const SelfTestResult& result);
    // "253/256 channels OK", one line per faulty channel, the latency.
    static QStringList summaryLines(const SelfTestResult& result);

private:
    void onFinished(const SelfTestResult& result);
    RunRecorder::Recording record(const SelfTestResult& result);
    ReportIdentity identity();
    bool writeReports(const SelfTestResult& result, const RunRecorder::Recording& recording);
    void printSummary(const SelfTestResult& result);
    int exitCode(const SelfTestResult& result) const;

    ReportFiles m_reports;
    QString m_note;
    std::unique_ptr<BoardSessionPort> m_port;
    std::unique_ptr<SelfTest> m_test;
    int m_interruptedBy = 0;
};
