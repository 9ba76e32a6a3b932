// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"
#include "RunRecorder.h"
#include "SelfTestResult.h"

#include <QSaveFile>

#include <memory>
#include <vector>

class BoardSessionPort;
class SelfTest;

// selftest: runs the self-test on the board, prints a summary and writes the reports asked
// for. The board gets every channel off afterwards, however the test ends, unless --keep.
class SelfTestCommand : public Command {
    Q_OBJECT
public:
    SelfTestCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                    QObject* parent = nullptr);
    ~SelfTestCommand() override;
    void start() override;
    void interrupt(int signalNumber) override;

private:
    struct ReportFile {
        enum class Kind { Json, JUnit, Csv } kind;
        QString name;
        std::unique_ptr<QSaveFile> file; // nothing: the standard output
    };

    bool openReportFiles();
    void onFinished(const SelfTestResult& result);
    RunRecorder::Recording record(const SelfTestResult& result);
    ReportIdentity identity();
    bool writeReports(const SelfTestResult& result, const RunRecorder::Recording& recording);
    void printSummary(const SelfTestResult& result);
    int exitCode(const SelfTestResult& result) const;
    bool reportsToOutput() const;

    std::vector<ReportFile> m_reports;
    std::unique_ptr<BoardSessionPort> m_port;
    std::unique_ptr<SelfTest> m_test;
    int m_interruptedBy = 0;
};
