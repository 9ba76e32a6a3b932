// SPDX-License-Identifier: MIT
#include "SelfTestCommand.h"

#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "CliOutput.h"
#include "CliWording.h"
#include "ExitCode.h"
#include "RunRecorder.h"
#include "SelfTest.h"
#include "SelfTestReport.h"

#include <QCoreApplication>

#include <algorithm>

SelfTestCommand::SelfTestCommand(HidBackend& backend, const CliInvocation& invocation,
                                 CliOutput& output, QObject* parent)
    : Command(backend, invocation, output, parent) {}

SelfTestCommand::~SelfTestCommand() = default;

void SelfTestCommand::start() {
    // Before touching the board: a report that cannot be written is a usage error.
    if (!openReportFiles()) {
        finish(ExitCode::Usage);
        return;
    }
    if (!openBoardToWrite())
        return;
    SelfTestOptions options;
    options.timeoutMs = m_invocation.timeoutMs;
    options.repeat = m_invocation.repeat;
    options.sequence = m_invocation.sequence;
    options.settleMs = m_invocation.settleMs;
    // Every channel off afterwards, or the board as the test left it.
    options.restoreImage = m_invocation.keep ? std::nullopt : std::optional<Payload>(Payload{});
    m_port = std::make_unique<BoardSessionPort>(session());
    m_test = std::make_unique<SelfTest>(*m_port, options);
    connect(m_test.get(), &SelfTest::progress, this, [this](int done, int total) {
        m_output.progress(tr("step %1/%2").arg(done).arg(total));
    });
    connect(m_test.get(), &SelfTest::finished, this, &SelfTestCommand::onFinished);
    m_test->start();
}

void SelfTestCommand::interrupt(int signalNumber) {
    if (isFinished())
        return;
    if (!m_test) {
        Command::interrupt(signalNumber);
        return;
    }
    if (m_interruptedBy == 0)
        m_interruptedBy = signalNumber;
    m_test->stop(); // finishes through onFinished, once the board has its image back
}

bool SelfTestCommand::openReportFiles() {
    const std::pair<ReportFile::Kind, QString> wanted[] = {
        {ReportFile::Kind::Json, m_invocation.jsonFile},
        {ReportFile::Kind::JUnit, m_invocation.junitFile},
        {ReportFile::Kind::Csv, m_invocation.csvFile}};
    int toOutput = 0;
    for (const auto& [kind, name] : wanted) {
        if (name.isEmpty())
            continue;
        ReportFile report{kind, name, nullptr};
        if (name == QLatin1String("-")) {
            ++toOutput;
        } else {
            report.file = std::make_unique<QSaveFile>(name);
            if (!report.file->open(QIODevice::WriteOnly)) {
                m_output.error(
                    tr("cannot write the report %1: %2").arg(name, report.file->errorString()));
                return false;
            }
        }
        m_reports.push_back(std::move(report));
    }
    if (toOutput > 1) {
        m_output.error(tr("only one report can go to the standard output (-)"));
        return false;
    }
    return true;
}

void SelfTestCommand::onFinished(const SelfTestResult& result) {
    // The store first, so the JSON report can say whether the run is in it; a store that fails
    // costs the run nothing but that.
    const RunRecorder::Recording recording = record(result);
    const bool written = writeReports(result, recording);
    printSummary(result);
    if (recording.asked && !recording.recorded)
        m_output.error(tr("the run was not recorded: %1").arg(recording.error));
    finish(written ? exitCode(result) : ExitCode::Usage);
}

RunRecorder::Recording SelfTestCommand::record(const SelfTestResult& result) {
    if (m_invocation.noStore) {
        RunRecorder::Recording recording;
        recording.asked = false;
        return recording;
    }
    return RunRecorder::record(result, identity(), storeConfig(), m_invocation.store);
}

ReportIdentity SelfTestCommand::identity() {
    return {QStringLiteral("trellane-cli"), QStringLiteral(TRELLANE_VERSION), session().board(),
            m_invocation.note};
}

int SelfTestCommand::exitCode(const SelfTestResult& result) const {
    switch (result.end) {
    case SelfTestResult::End::Completed:
        return result.pass() ? ExitCode::Ok : ExitCode::BoardFailed;
    case SelfTestResult::End::Stopped:
        return ExitCode::InterruptedBase + std::max(m_interruptedBy, 0);
    case SelfTestResult::End::Unplugged:
    case SelfTestResult::End::WriteFailed:
        return ExitCode::NoBoard;
    }
    return ExitCode::BoardFailed;
}

bool SelfTestCommand::writeReports(const SelfTestResult& result,
                                   const RunRecorder::Recording& recording) {
    const ReportIdentity identity = this->identity();
    bool allWritten = true;
    for (ReportFile& report : m_reports) {
        QByteArray bytes;
        switch (report.kind) {
        case ReportFile::Kind::Json:
            bytes = RunRecorder::jsonReport(result, identity, recording);
            break;
        case ReportFile::Kind::JUnit:
            bytes = SelfTestReport::toJUnit(result, identity);
            break;
        case ReportFile::Kind::Csv:
            bytes = SelfTestReport::toCsv(result, identity.note);
            break;
        }
        if (!report.file) {
            m_output.write(bytes);
            continue;
        }
        if (report.file->write(bytes) != bytes.size() || !report.file->commit()) {
            m_output.error(
                tr("cannot write the report %1: %2").arg(report.name, report.file->errorString()));
            allWritten = false;
        }
    }
    return allWritten;
}

bool SelfTestCommand::reportsToOutput() const {
    return std::any_of(m_reports.begin(), m_reports.end(),
                       [](const ReportFile& report) { return !report.file; });
}

void SelfTestCommand::printSummary(const SelfTestResult& result) {
    // With a report on the standard output, the summary goes with the diagnostics.
    const bool toErrors = reportsToOutput();
    auto say = [this, toErrors](const QString& text) {
        toErrors ? m_output.note(text) : m_output.line(text);
    };
    switch (result.end) {
    case SelfTestResult::End::Completed:
        break;
    case SelfTestResult::End::Stopped:
        m_output.error(tr("the self-test was stopped before it completed"));
        break;
    case SelfTestResult::End::Unplugged:
        m_output.error(tr("the board was unplugged during the self-test"));
        break;
    case SelfTestResult::End::WriteFailed:
        m_output.error(tr("cannot write to the board: %1 (error %2)")
                           .arg(result.writeError.text())
                           .arg(result.writeError.code()));
        break;
    }
    say(tr("%1/%2 channels OK").arg(result.passed).arg(result.channels.size()));
    for (const ChannelResult& channel : result.channels) {
        if (channel.status == ChannelStatus::Ok || channel.status == ChannelStatus::Untested)
            continue;
        QString line =
            tr("channel %1: %2").arg(channel.channel).arg(CliWording::status(channel.status));
        if (!channel.coupledWith.isEmpty()) {
            QStringList others;
            for (int n : channel.coupledWith)
                others.append(QString::number(n));
            line += QLatin1Char(' ') + tr("(follows %1)").arg(others.join(QStringLiteral(", ")));
        }
        say(line);
    }
    const LatencyStats& latency = result.latency;
    if (latency.samples > 0) {
        say(tr("latency: min %1 ms  median %2 ms  p99 %3 ms  max %4 ms")
                .arg(CliWording::decimal(latency.minMs), CliWording::decimal(latency.medianMs),
                     CliWording::decimal(latency.p99Ms), CliWording::decimal(latency.maxMs)));
    }
}
