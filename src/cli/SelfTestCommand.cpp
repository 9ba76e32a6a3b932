// SPDX-License-Identifier: MIT
#include "SelfTestCommand.h"

#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "BoardTopicName.h"
#include "CliOutput.h"
#include "CliWording.h"
#include "ExitCode.h"
#include "RunRecorder.h"
#include "SelfTest.h"
#include "SelfTestNotes.h"
#include "SelfTestReport.h"

#include <QCoreApplication>

#include <algorithm>

// Tests one board from opening to exit status. start() opens the reports, then the board, and
// launches a SelfTest that works through a port over the session. The test ends in onFinished(),
// which records the run, writes the reports, prints the summary and picks the exit status. An
// interruption during the test only asks it to stop, so it ends by the same path. The options, the
// error text and the summary lines come from functions that ParallelSelfTestCommand also calls,
// which keeps the two commands alike.
SelfTestCommand::SelfTestCommand(HidBackend& backend, const CliInvocation& invocation,
                                 CliOutput& output, QObject* parent)
    : Command(backend, invocation, output, parent) {}

SelfTestCommand::~SelfTestCommand() = default;

// Turns the command line into test settings. An empty restoreImage asks for no final image,
// whereas a zeroed Payload is an image to send.
SelfTestOptions SelfTestCommand::options(const CliInvocation& invocation) {
    SelfTestOptions options;
    options.timeoutMs = invocation.timeoutMs;
    options.repeat = invocation.repeat;
    options.sequence = invocation.sequence;
    options.settleMs = invocation.settleMs;
    // Every channel off afterwards, or the board as the test left it.
    options.restoreImage = invocation.keep ? std::nullopt : std::optional<Payload>(Payload{});
    return options;
}

void SelfTestCommand::start() {
    // Before touching the board: a report that cannot be written is a usage error.
    if (!m_reports.open(m_invocation, m_output)) {
        finish(ExitCode::Usage);
        return;
    }
    if (!openBoardToWrite())
        return;
    // Comes after the board is opened, because a note is matched against the board's entry as well
    // as the selector given.
    SelfTestNotes notes(m_invocation);
    m_note = notes.noteFor(m_invocation.device, session().board());
    if (!notes.unused().isEmpty()) {
        m_output.error(tr("--note-for %1 chooses no board tested")
                           .arg(CliOutput::plain(notes.unused().first())));
        // The board is already open at this point, so this error path closes it before ending.
        session().close();
        finish(ExitCode::Usage);
        return;
    }
    // The port comes first, since the test is built on a reference to it. The signals are then
    // connected before start(), so none is missed.
    m_port = std::make_unique<BoardSessionPort>(session());
    m_test = std::make_unique<SelfTest>(*m_port, options(m_invocation));
    connect(m_test.get(), &SelfTest::progress, this, [this](int done, int total) {
        m_output.progress(tr("step %1/%2").arg(done).arg(total));
    });
    connect(m_test.get(), &SelfTest::finished, this, &SelfTestCommand::onFinished);
    m_test->start();
}

void SelfTestCommand::interrupt(int signalNumber) {
    if (isFinished())
        return;
    // Without a test there is nothing to stop, so the base class ends the command.
    if (!m_test) {
        Command::interrupt(signalNumber);
        return;
    }
    // Only the first signal is kept; exitCode() adds it to the base.
    if (m_interruptedBy == 0)
        m_interruptedBy = signalNumber;
    m_test->stop(); // finishes through onFinished, once the board has its image back
}

void SelfTestCommand::onFinished(const SelfTestResult& result) {
    // The store first, so the JSON report can say whether the run is in it; a store that fails
    // costs the run nothing but that.
    const RunRecorder::Recording recording = record(result);
    const bool written = writeReports(result, recording);
    printSummary(result);
    if (recording.asked && !recording.recorded)
        m_output.error(tr("the run was not recorded: %1").arg(recording.error));
    // A report that could not be written outranks the verdict, even for a board that passed. A run
    // that could not be recorded only prints an error and leaves the exit status alone.
    finish(written ? exitCode(result) : ExitCode::Usage);
}

RunRecorder::Recording SelfTestCommand::record(const SelfTestResult& result) {
    if (m_invocation.noStore) {
        RunRecorder::Recording recording;
        // Tells onFinished() that a missing recording was wanted, so that it prints no error about
        // it.
        recording.asked = false;
        return recording;
    }
    return RunRecorder::record(result, identity(), storeConfig(), m_invocation.store);
}

ReportIdentity SelfTestCommand::identity() {
    return {QStringLiteral("trellane-cli"), QStringLiteral(TRELLANE_VERSION), session().board(),
            m_note};
}

// Goes by how the test ended, not by whether a signal came: a board unplugged after an
// interruption still gives NoBoard. A stopped run gives the base plus the signal number, or the
// base alone if no signal was noted.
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
    // Made once and used twice, for the JSON report and for the file in the folder, so the two are
    // identical.
    const QByteArray json = RunRecorder::jsonReport(result, identity, recording);
    bool written = m_reports.write(
        [&](ReportFiles::Kind kind) {
            switch (kind) {
            case ReportFiles::Kind::Json:
                return json;
            case ReportFiles::Kind::JUnit:
                return SelfTestReport::toJUnit(result, identity);
            case ReportFiles::Kind::Csv:
                return SelfTestReport::toCsv(result, identity.note);
            }
            return QByteArray();
        },
        m_output);
    if (!m_reports.folder().isEmpty()) {
        const QString name = BoardTopicName::names({identity.board}).value(0);
        // The file is written even when a report above failed, and either failure makes the result
        // false.
        written = m_reports.writeInFolder(name, json, m_output) && written;
    }
    return written;
}

// An empty text means that the run completed, whether the board passed or not; callers print an
// error only when there is text.
QString SelfTestCommand::endError(const SelfTestResult& result) {
    switch (result.end) {
    case SelfTestResult::End::Completed:
        return {};
    case SelfTestResult::End::Stopped:
        return tr("the self-test was stopped before it completed");
    case SelfTestResult::End::Unplugged:
        return tr("the board was unplugged during the self-test");
    case SelfTestResult::End::WriteFailed:
        return tr("cannot write to the board: %1 (error %2)")
            .arg(result.writeError.text())
            .arg(result.writeError.code());
    }
    return {};
}

QStringList SelfTestCommand::summaryLines(const SelfTestResult& result) {
    QStringList lines{tr("%1/%2 channels OK").arg(result.passed).arg(result.channels.size())};
    // Only faulty channels get a line, so a board with no fault shows just the count and the
    // latency. A channel coupled with 3 and 4 has "(follows 3, 4)" added.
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
        lines.append(line);
    }
    const LatencyStats& latency = result.latency;
    // Without samples the figures would mean nothing, so the line is left out.
    if (latency.samples > 0) {
        lines.append(
            tr("latency: min %1 ms  median %2 ms  p99 %3 ms  max %4 ms")
                .arg(CliWording::decimal(latency.minMs), CliWording::decimal(latency.medianMs),
                     CliWording::decimal(latency.p99Ms), CliWording::decimal(latency.maxMs)));
    }
    return lines;
}

void SelfTestCommand::printSummary(const SelfTestResult& result) {
    // With a report on the standard output, the summary goes with the diagnostics.
    const bool toErrors = m_reports.toOutput();
    const QString error = endError(result);
    // The error goes out before the summary, so that the reader knows the run was cut short before
    // seeing its counts.
    if (!error.isEmpty())
        m_output.error(error);
    for (const QString& line : summaryLines(result))
        toErrors ? m_output.note(line) : m_output.line(line);
}

#include "moc_SelfTestCommand.cpp"
