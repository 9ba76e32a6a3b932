// SPDX-License-Identifier: MIT
#include "ParallelSelfTestCommand.h"

#include "BoardOpener.h"
#include "BoardTopicName.h"
#include "CliOutput.h"
#include "CliWording.h"
#include "ExitCode.h"
#include "ParallelSelfTest.h"
#include "SelfTestCommand.h"
#include "SelfTestNotes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// The faulty channels a table cell has room for; the reports list them all.
constexpr int kFaultyShown = 8;

// Gives the fixed, untranslated word that the reports carry for a board that was not tested. The
// state is looked at first; the session's failure decides only when the state is neither Busy nor
// LockFailed. A failure with no case of its own comes out as open-failed.
QString untestedKind(ParallelSelfTest::State state, BoardSession::Failure failure) {
    switch (state) {
    case ParallelSelfTest::State::Busy:
        return QStringLiteral("busy");
    case ParallelSelfTest::State::LockFailed:
        return QStringLiteral("lock-failed");
    default:
        break;
    }
    switch (failure) {
    case BoardSession::Failure::NoBoard:
    case BoardSession::Failure::NoSuchDevice:
        return QStringLiteral("not-found");
    case BoardSession::Failure::NotABoard:
        return QStringLiteral("not-a-board");
    default:
        return QStringLiteral("open-failed");
    }
}
} // namespace

ParallelSelfTestCommand::ParallelSelfTestCommand(HidBackend& backend,
                                                 const CliInvocation& invocation, CliOutput& output,
                                                 QObject* parent)
    : Command(backend, invocation, output, parent) {}

// Defined here, where ParallelSelfTest is a complete type: the header only forward-declares it,
// and the unique_ptr needs the full type to delete it.
ParallelSelfTestCommand::~ParallelSelfTestCommand() = default;

// Works in stages: open the reports, choose the boards, add and name them, explain those that are
// not ready, then start the test. Usage errors end the command before the test starts. A board
// that is merely busy or missing does not; it is reported and the others go on.
void ParallelSelfTestCommand::start() {
    // Before touching any board: a report that cannot be written is a usage error.
    if (!m_reports.open(m_invocation, m_output)) {
        finish(ExitCode::Usage);
        return;
    }
    const QStringList selectors =
        m_invocation.allBoards ? ParallelSelfTest::everyBoard(m_backend) : m_invocation.devices;
    if (selectors.isEmpty()) {
        m_output.error(BoardOpener::noBoardMessage());
        finish(ExitCode::NoBoard);
        return;
    }
    // Has to exist before prepareBoards(), which adds the boards to it.
    m_test = std::make_unique<ParallelSelfTest>(m_backend, SelfTestCommand::options(m_invocation));
    if (!prepareBoards(selectors)) {
        m_test.reset(); // every board let go, none written
        finish(ExitCode::Usage);
        return;
    }
    // Runs only after prepareBoards() has succeeded, because the explanation needs each board's
    // outcome and its final name.
    for (int index = 0; index < m_test->count(); ++index) {
        if (m_test->board(index).state != ParallelSelfTest::State::Ready)
            explainUntested(index);
    }
    // The signals are connected before start(), so that nothing emitted while starting is lost.
    // The index they carry is used directly on m_outcomes.
    connect(m_test.get(), &ParallelSelfTest::progress, this,
            [this](int index, int done, int total) {
                m_outcomes[index].stepsDone = done;
                m_outcomes[index].stepsTotal = total;
                showProgress();
            });
    connect(m_test.get(), &ParallelSelfTest::boardFinished, this,
            &ParallelSelfTestCommand::onBoardFinished);
    connect(m_test.get(), &ParallelSelfTest::finished, this, &ParallelSelfTestCommand::onFinished);
    m_test->start();
}

// Opens and locks each board, names it and finds its note; false, said, on a usage error.
bool ParallelSelfTestCommand::prepareBoards(const QStringList& selectors) {
    // Kept across the whole loop: only after every selector has been offered to it can unused()
    // tell which notes matched nothing.
    SelfTestNotes notes(m_invocation);
    QList<DeviceEntry> found;
    for (const QString& selector : selectors) {
        // One outcome is appended for each board added, in the same order, so an index means the
        // same board in m_test, m_outcomes and selectors. The other methods rely on this; skipping
        // an append while carrying on would shift every later board.
        const int index = m_test->add(selector);
        const ParallelSelfTest::Board& board = m_test->board(index);
        // Two selectors for one board are a usage error for the whole command, so leaving without
        // an outcome for this index does no harm: start() drops the test on false.
        if (board.state == ParallelSelfTest::State::Duplicate) {
            m_output.error(tr("--device %1 and --device %2 choose the same board")
                               .arg(CliOutput::plain(selectors[board.duplicateOf]),
                                    CliOutput::plain(selector)));
            return false;
        }
        const DeviceEntry entry = m_test->entry(index);
        // An empty path means that no device was found for the selector. Such a board stays out of
        // the list that names are made from.
        if (!entry.path.isEmpty())
            found.append(entry);
        Outcome outcome;
        outcome.report.identity = {QStringLiteral("trellane-cli"), QStringLiteral(TRELLANE_VERSION),
                                   entry, notes.noteFor(selector, entry)};
        m_outcomes.append(outcome);
    }
    if (!notes.unused().isEmpty()) {
        m_output.error(tr("--note-for %1 chooses no board tested")
                           .arg(CliOutput::plain(notes.unused().first())));
        return false;
    }
    // The service's topic names: the serial, else the port, unique among the boards found.
    const QStringList names = BoardTopicName::names(found);
    // Walks the names apart from the boards, since only boards with a path have one. With A found,
    // B missing and C found, there are two names: A takes the first, B keeps its selector as its
    // name, and C takes the second.
    qsizetype next = 0;
    for (int index = 0; index < m_test->count(); ++index) {
        Outcome& outcome = m_outcomes[index];
        outcome.report.name = outcome.report.identity.board.path.isEmpty()
                                  ? CliOutput::plain(m_test->board(index).selector)
                                  : names.value(next++);
    }
    return true;
}

// Fills in what the table and the reports say about a board that will not be tested. The full
// message goes to the error stream and into the report, while the shorter reason is for the table;
// a busy board uses the same text for both.
void ParallelSelfTestCommand::explainUntested(int index) {
    const ParallelSelfTest::Board& board = m_test->board(index);
    Outcome& outcome = m_outcomes[index];
    const BoardSession& session = m_test->session(index);
    QString error;
    switch (board.state) {
    case ParallelSelfTest::State::Busy:
        error = BoardOpener::heldMessage(board.holder);
        outcome.reason = error;
        break;
    case ParallelSelfTest::State::LockFailed:
        error = BoardOpener::lockFailedMessage(session.board().path, board.errorCode);
        outcome.reason = tr("cannot lock: error %1").arg(board.errorCode);
        break;
    default:
        error = BoardOpener::failureMessage(session, m_backend, board.selector);
        outcome.reason = BoardOpener::shortReason(session);
        break;
    }
    outcome.report.untested = untestedKind(board.state, session.failure());
    outcome.report.error = error;
    m_output.error(outcome.report.name + QStringLiteral(": ") + error);
    // A board that was not found gets no file in the folder, though it still has its entry in the
    // combined reports. The file is written before m_written is looked at, so an earlier failure
    // neither skips this one nor is forgotten.
    if (!m_reports.folder().isEmpty() && !outcome.report.identity.board.path.isEmpty())
        m_written =
            m_reports.writeInFolder(outcome.report.name, jsonOf(outcome), m_output) && m_written;
}

// Before the test runs, the base class handles the signal. Once it is running, the boards are
// asked to stop and the command ends later, through onFinished(), so the reports and the table
// still come out.
void ParallelSelfTestCommand::interrupt(int signalNumber) {
    if (isFinished())
        return;
    if (!m_test || !m_test->isRunning()) {
        Command::interrupt(signalNumber);
        return;
    }
    // The first signal is kept for the exit status; later ones only ask for the stop again.
    if (m_interruptedBy == 0)
        m_interruptedBy = signalNumber;
    m_test->stop(); // each board ends through onBoardFinished, its image given back
}

// Builds the line anew from all the boards still running, because they share a single progress
// line. It is called on each step and also when a board ends, so that the line follows the boards'
// states.
void ParallelSelfTestCommand::showProgress() {
    if (!m_output.hasProgress())
        return;
    QStringList parts;
    for (int index = 0; index < m_outcomes.size(); ++index) {
        if (m_test->board(index).state == ParallelSelfTest::State::Running)
            parts.append(tr("%1 step %2/%3")
                             .arg(m_outcomes[index].report.name)
                             .arg(m_outcomes[index].stepsDone)
                             .arg(m_outcomes[index].stepsTotal));
    }
    m_output.progress(parts.join(QStringLiteral("  ")));
}

// With a report on the standard output, summaries go with the diagnostics.
void ParallelSelfTestCommand::say(const QString& text) {
    m_reports.toOutput() ? m_output.note(text) : m_output.line(text);
}

// Stores the result and prints the board's summary at once, each line prefixed with its name
// because other boards may still be running. Recording and report files wait for onFinished().
void ParallelSelfTestCommand::onBoardFinished(int index) {
    Outcome& outcome = m_outcomes[index];
    const SelfTestResult& result = m_test->board(index).result;
    outcome.report.result = result;
    const QString prefix = outcome.report.name + QStringLiteral(": ");
    const QString error = SelfTestCommand::endError(result);
    if (!error.isEmpty()) {
        m_output.error(prefix + error);
        // A stopped board has its error printed but gets no reason in the table; an unplugged one
        // or a failed write gets both.
        if (result.end != SelfTestResult::End::Stopped)
            outcome.reason = CliWording::end(result.end);
    }
    for (const QString& line : SelfTestCommand::summaryLines(result))
        say(prefix + line);
    showProgress();
}

// Once every board has ended: a store slow to answer then holds no board's test back.
void ParallelSelfTestCommand::recordRuns() {
    for (Outcome& outcome : m_outcomes) {
        // No result means that the board was not tested: there is no run to record, and
        // explainUntested() has already dealt with its file.
        if (!outcome.report.result)
            continue;
        if (m_invocation.noStore) {
            outcome.recording.asked = false;
        } else {
            // The store first, so the JSON report can say whether the run is in it.
            outcome.recording = RunRecorder::record(*outcome.report.result, outcome.report.identity,
                                                    storeConfig(), m_invocation.store);
            if (!outcome.recording.recorded)
                m_output.error(outcome.report.name + QStringLiteral(": ") +
                               tr("the run was not recorded: %1").arg(outcome.recording.error));
        }
        // Comes after the recording, because jsonOf() puts its outcome into the report. As before,
        // the write is the left operand so that it happens even after an earlier failure.
        if (!m_reports.folder().isEmpty())
            m_written = m_reports.writeInFolder(outcome.report.name, jsonOf(outcome), m_output) &&
                        m_written;
    }
}

// A tested board's object is the one-board report with its name and how its run ended; an
// untested board's says why.
QByteArray ParallelSelfTestCommand::jsonOf(const Outcome& outcome) const {
    const BoardReport& report = outcome.report;
    QJsonObject object;
    // The one-board report comes as bytes, so it is parsed back into an object before the extra
    // keys are added. This keeps both commands' reports built by the same function.
    if (report.result) {
        object = QJsonDocument::fromJson(
                     RunRecorder::jsonReport(*report.result, report.identity, outcome.recording))
                     .object();
        object.insert(QStringLiteral("end"), SelfTestResult::endName(report.result->end));
    } else {
        const DeviceEntry& board = report.identity.board;
        // Takes the place of the result with the reason, and says outright that nothing was
        // recorded, since recordRuns() passes over such a board.
        object = QJsonObject{{"tool", QJsonObject{{"name", report.identity.toolName},
                                                  {"version", report.identity.toolVersion}}},
                             {"board", QJsonObject{{"path", board.path},
                                                   {"serial", board.serialNumber},
                                                   {"product", board.product},
                                                   {"port", board.physicalPort}}},
                             {"result", "untested"},
                             {"untested", report.untested},
                             {"error", report.error},
                             {"note", report.identity.note},
                             {"recorded", false}};
    }
    object.insert(QStringLiteral("name"), report.name);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The order matters: recordRuns() fills in the recordings that the JSON shows, and both it and the
// report writing settle m_written, which exitCode() reads last.
void ParallelSelfTestCommand::onFinished() {
    recordRuns();
    QList<BoardReport> reports;
    for (const Outcome& outcome : std::as_const(m_outcomes))
        reports.append(outcome.report);
    const bool written = m_reports.write(
        [&](ReportFiles::Kind kind) {
            switch (kind) {
            case ReportFiles::Kind::Json: {
                QJsonArray array;
                // Each board's object is the same one that goes into its own file in the folder.
                // Untested boards are included, so the array has one element per outcome.
                for (const Outcome& outcome : std::as_const(m_outcomes))
                    array.append(QJsonDocument::fromJson(jsonOf(outcome)).object());
                return QJsonDocument(array).toJson(QJsonDocument::Indented);
            }
            case ReportFiles::Kind::JUnit:
                return SelfTestReport::toJUnit(reports);
            case ReportFiles::Kind::Csv:
                return SelfTestReport::toCsv(reports);
            }
            return QByteArray();
        },
        m_output);
    // Keeps a failure noted earlier, when the files in the folder were written.
    m_written = written && m_written;
    printTable();
    finish(exitCode());
}

void ParallelSelfTestCommand::printTable() {
    QList<QStringList> rows{
        {tr("BOARD"), tr("VERDICT"), tr("FAULTY CHANNELS"), tr("TIME"), tr("REASON")}};
    for (const Outcome& outcome : std::as_const(m_outcomes)) {
        const BoardReport& report = outcome.report;
        QStringList row{CliOutput::plain(report.name)};
        // An untested board has neither faulty channels nor a duration, so its row holds dashes
        // and the reason. It must still fill all five columns.
        if (!report.result) {
            row << tr("not tested") << QStringLiteral("-") << QStringLiteral("-")
                << CliOutput::plain(outcome.reason);
            rows.append(row);
            continue;
        }
        const SelfTestResult& result = *report.result;
        QStringList faulty;
        for (const ChannelResult& channel : result.channels) {
            // A channel the test did not reach is not counted as faulty, which matters for a run
            // that ended early.
            if (channel.status != ChannelStatus::Ok && channel.status != ChannelStatus::Untested)
                faulty.append(QString::number(channel.channel));
        }
        // With 11 faulty channels, the first eight numbers are shown, followed by the total of 11.
        // With exactly eight, all are shown and nothing is added.
        QString faultyText = faulty.isEmpty() ? QStringLiteral("-")
                                              : faulty.mid(0, kFaultyShown).join(QLatin1Char(','));
        if (faulty.size() > kFaultyShown)
            faultyText += tr(",… (%1 in all)").arg(faulty.size());
        const double seconds = double(result.started.msecsTo(result.finished)) / 1000.0;
        row << CliWording::verdict(result.pass()) << faultyText
            << tr("%1 s").arg(CliWording::decimal(seconds, 1)) << CliOutput::orDash(outcome.reason);
        rows.append(row);
    }
    const QStringList lines = CliOutput::tabulate(rows);
    for (const QString& line : lines)
        say(line);
}

// The causes are ranked: an interruption comes first, then a report that was not written, then an
// untested board, then a failed one. An interrupted run therefore returns the base plus the signal
// number, for example base + 2 for SIGINT, whatever the boards' verdicts were.
int ParallelSelfTestCommand::exitCode() const {
    if (m_interruptedBy != 0)
        return ExitCode::InterruptedBase + m_interruptedBy;
    if (!m_written)
        return ExitCode::Usage;
    // Both flags are gathered over all the boards before choosing, so the order of the boards does
    // not matter: one failed and one untested give NoBoard either way round.
    bool untested = false, failed = false;
    for (int index = 0; index < m_test->count(); ++index) {
        const ParallelSelfTest::Board& board = m_test->board(index);
        untested = untested || board.untested();
        failed =
            failed || (board.state == ParallelSelfTest::State::Finished && !board.result.pass());
    }
    return untested ? ExitCode::NoBoard : failed ? ExitCode::BoardFailed : ExitCode::Ok;
}

#include "moc_ParallelSelfTestCommand.cpp"
