// SPDX-License-Identifier: MIT
// trellane-cli against the virtual board in a real kernel, inside the test virtual machine:
// exit codes with and without faults, the JSON and JUnit reports read back as documents, and
// what the user reads when there is no board, several, or no right to open one. Runs without
// udevd, so the boards' nodes are root's and an ordinary user is refused.

#include "BoardChild.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int skipStatus = 77;
// Under TCG the guest runs many times slower than the host: be generous.
constexpr int appearMs = 20000;
// Has to cover a complete command, up to a full self-test of 516 steps, not just one answer.
constexpr int cliMs = 240000;
// A wait no healthy round trip in the guest comes near, for runs that must pass.
const QString kPatientMs = QStringLiteral("3000");

// The exit code stays -1 when the program did not start, was killed or crashed, so it cannot be
// mistaken for the 0, 1 or 3 that the tests expect.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

enum class Language { English, French };

// Runs the command to its end and collects both outputs. It returns a CliRun in each case,
// failures to start included, so callers judge by exitCode and show the rest through describe().
CliRun runCli(const QStringList& arguments, Language language = Language::English,
              bool asNobody = false) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's own settings go first: LANGUAGE can outrank LC_ALL when messages are chosen, so
    // setting LC_ALL alone would not fix the language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    // C.UTF-8 selects the English texts while keeping the output in UTF-8, which is how it is
    // decoded below.
    environment.insert(QStringLiteral("LC_ALL"), language == Language::French
                                                     ? QStringLiteral("fr_FR.UTF-8")
                                                     : QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-cli");
    if (asNobody) {
        // setpriv drops the user, the group and the supplementary groups before it runs the
        // command. The "--" ends its own options, so that those meant for trellane-cli are passed
        // on.
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), cli} +
                          arguments);
    } else {
        process.start(cli, arguments);
    }
    CliRun run;
    if (!process.waitForStarted(10000)) {
        run.err = QStringLiteral("did not start: ") + process.errorString();
        return run;
    }
    // The event loop keeps running meanwhile: the boards' printed lines must be read, or their
    // pipes fill up and they stop answering.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, cliMs)) {
        // What was printed until then is still collected below, after the note in run.err.
        process.kill();
        process.waitForFinished(5000);
        run.err = QStringLiteral("still running after %1 ms\n").arg(cliMs);
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // Appended, so that the timeout note survives.
    run.err += QString::fromUtf8(process.readAllStandardError());
    // Only a normal exit sets the code; a kill after the timeout is reported as a crash and leaves
    // it at -1.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    else
        run.err += QStringLiteral("\ncrashed: ") + process.errorString();
    return run;
}

// The failure text for QVERIFY2: the command with its exit code and both outputs, so that a failed
// run in the guest can be understood from the log.
QByteArray describe(const QStringList& arguments, const CliRun& run) {
    // Both outputs are given to one arg() call, which replaces them in a single pass: a "%4"
    // inside the standard output is left as it is.
    return QStringLiteral("trellane-cli %1\nexit %2\nstdout:\n%3\nstderr:\n%4")
        .arg(arguments.join(QLatin1Char(' ')))
        .arg(run.exitCode)
        .arg(run.out, run.err)
        .toLocal8Bit();
}

// The hidraw node of the board with this serial number, once the kernel made it.
QString nodeOf(const QString& serial) {
    // An empty result means that no such node exists, which the tests also use to wait for a board
    // to disappear.
    const QDir hidraw(QStringLiteral("/sys/class/hidraw"));
    for (const QString& name : hidraw.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile uevent(hidraw.filePath(name + QStringLiteral("/device/uevent")));
        // A device may go between the listing and the open; its entry is then passed over.
        if (!uevent.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(uevent.readAll());
        // Whole lines are compared, so VB-1 does not match VB-10. The /dev node is required too,
        // as the sysfs entry can be there before it.
        if (text.split(QLatin1Char('\n')).contains(QStringLiteral("HID_UNIQ=") + serial) &&
            QFile::exists(QStringLiteral("/dev/") + name))
            return QStringLiteral("/dev/") + name;
    }
    return {};
}

// A virtual board with this serial number and these options, its node in /dev.
struct Board {
    // Two waits: the child reports that it is plugged in, then its node has to appear. `node`
    // keeps the path found here and is not updated when the board is unplugged or plugged in
    // again.
    bool start(const QString& serial, const QStringList& options = {}) {
        if (!child.start(QStringList{QStringLiteral("--serial"), serial} + options))
            return false;
        return QTest::qWaitFor([&] { return !(node = nodeOf(serial)).isEmpty(); }, appearMs);
    }
    // The output reports the board received, as it printed them.
    QStringList outLines() {
        // pendingLines() hands each line out once, so the "out" lines are gathered in `received`
        // and the others are dropped. A later waitForLine() cannot find a line dropped here, and
        // the "out" lines that waitForLine() skips are missing from this list.
        received += child.pendingLines().filter(QRegularExpression(QStringLiteral("^out ")));
        return received;
    }

    BoardChild child;
    QString node;
    QStringList received;
};

// The line the board prints for this payload: lower-case pairs separated by spaces, so bytes 00 02
// give "out 00 02".
QString outLine(const QByteArray& payload) {
    return QStringLiteral("out ") + QString::fromLatin1(payload.toHex(' '));
}

// An unreadable or malformed file gives an empty object, so the caller's comparisons fail; a parse
// error is also written to the log with the file's path.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("%s: %s", qPrintable(path), qPrintable(error.errorString()));
    return document.object();
}

// The JUnit report as read by a CI server: the suite, its cases in order, and each failure's
// type by case name.
struct JUnit {
    QString suite;
    // Stays at -1 until a testsuite element is read, so a report without one does not look like a
    // suite of no tests.
    int tests = -1;
    int failures = -1;
    QStringList cases;
    QHash<QString, QString> failureTypes;
    QHash<QString, QString> failureMessages;
    QString error;
};

// Reads the elements in document order. Structural trouble is returned in `error`, to be checked
// before the other fields are used.
JUnit readJUnit(const QString& path) {
    JUnit junit;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        junit.error = file.errorString();
        return junit;
    }
    QXmlStreamReader xml(&file);
    int suites = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("testsuite")) {
            // Counted because a second suite would overwrite the fields of the first; a count
            // other than 1 becomes an error below.
            ++suites;
            junit.suite = attributes.value(QLatin1String("name")).toString();
            junit.tests = attributes.value(QLatin1String("tests")).toInt();
            junit.failures = attributes.value(QLatin1String("failures")).toInt();
        } else if (xml.name() == QLatin1String("testcase")) {
            junit.cases << attributes.value(QLatin1String("name")).toString();
        } else if (xml.name() == QLatin1String("failure") && !junit.cases.isEmpty()) {
            // A failure element stands inside its testcase, so it belongs to the case read last.
            junit.failureTypes[junit.cases.last()] =
                attributes.value(QLatin1String("type")).toString();
            junit.failureMessages[junit.cases.last()] =
                attributes.value(QLatin1String("message")).toString();
        }
    }
    // Malformed XML is reported ahead of the suite count, which means little once reading has
    // stopped early.
    if (xml.hasError())
        junit.error = xml.errorString();
    else if (suites != 1)
        junit.error = QStringLiteral("%1 test suites").arg(suites);
    return junit;
}

using Diagnosis = QHash<int, QPair<QString, QList<int>>>; // channel: status, coupled with

} // namespace

// The tests share no members, only the machine's HID devices. Boards are local to a test and go at
// its end, since a board left over would change what the command finds in the next one.
class TestCliOnBoard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noBoard_data();
    void noBoard();
    void exitCodes_data();
    void exitCodes();
    void selfTestReports_data();
    void selfTestReports();
    void severalBoards();
    void allBoardsAtOnce();
    void accessDenied_data();
    void accessDenied();
    void boardInUse();
    void unpluggedMidway_data();
    void unpluggedMidway();
    void boardOverUsbIp();
    void killedUsbBoardIsCleanedUp();
    void historyShowsWhenAChannelStuck();
};

void TestCliOnBoard::initTestCase() {
    // When a check in here fails, QTest runs none of the tests, so a missing program is reported
    // once instead of in each row.
    QVERIFY2(QFile::exists(BoardChild::program()), qPrintable(BoardChild::program()));
    QVERIFY(
        QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-cli")));
    // The tests rely on the exact set of boards they started: with a foreign device present, "no
    // board" or "several boards" could no longer be told reliably.
    QVERIFY2(nodeOf(QStringLiteral("VB")).isEmpty() &&
                 QDir(QStringLiteral("/sys/class/hidraw"))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                     .isEmpty(),
             "a HID device is already present");
}

void TestCliOnBoard::noBoard_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("message");
    // The expected text is the fixed part of the message in that language; runCli sets the locale
    // that goes with the row.
    QTest::newRow("English") << Language::English
                             << "no board found (USB IDs 1234:0001 with \"veltrac\"";
    QTest::newRow("French") << Language::French
                            << "aucune carte trouvée (identifiants USB 1234:0001";
}

void TestCliOnBoard::noBoard() {
    QFETCH(Language, language);
    QFETCH(QString, message);
    const QStringList arguments{QStringLiteral("selftest")};
    const CliRun run = runCli(arguments, language);
    // 3 is the code these tests expect when a board cannot be reached: none there, several to
    // choose from, busy, access refused or unplugged.
    QVERIFY2(run.exitCode == 3, describe(arguments, run));
    QVERIFY2(run.err.contains(message), describe(arguments, run));
}

// Each row gives the board's faults, the command, its exit code and a text to find in the output.
// The rows run against a sound board or one with a single fault, so the code can be traced to one
// cause.
void TestCliOnBoard::exitCodes_data() {
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on either output
    const QString patient = QStringLiteral("--timeout-ms=") + kPatientMs;
    QTest::newRow("set, healthy") << QStringList{} << QStringList{patient, "set", "3", "17"} << 0
                                  << "";
    // 300 ms of delay against a wait of 3000 ms: a slow answer is still a success.
    QTest::newRow("set, answered late within the wait")
        << QStringList{"--ack-delay-ms", "300"} << QStringList{patient, "set", "--all"} << 0 << "";
    // Channel 3 stays off in the answer although it was asked for, so no acknowledgment matches
    // and the wait runs out.
    QTest::newRow("set, stuck low")
        << QStringList{"--stuck-low", "3"} << QStringList{"--timeout-ms=500", "set", "3"} << 1
        << "no matching acknowledgment within 500 ms";
    // Asking for channel 40 also affects channel 41 in the answer: an acknowledgment does arrive,
    // but it differs from the request, and the message shows it.
    QTest::newRow("set, coupled") << QStringList{"--couple", "40:41"}
                                  << QStringList{"--timeout-ms=500", "set", "40"} << 1
                                  << "last acknowledged:";
    // Even a request to switch nothing on has to be acknowledged.
    QTest::newRow("set, no echo") << QStringList{"--no-echo"}
                                  << QStringList{"--timeout-ms=500", "set", "--none"} << 1
                                  << "the board sent nothing";
    QTest::newRow("set, every acknowledgment lost")
        << QStringList{"--drop-acks", "100"} << QStringList{"--timeout-ms=500", "set", "9"} << 1
        << "the board sent nothing";
    // The answer would come after 2000 ms, long past the 300 ms wait, so the command has to give
    // up without it.
    QTest::newRow("set, answered after the wait")
        << QStringList{"--ack-delay-ms", "2000"} << QStringList{"--timeout-ms=300", "set", "9"} << 1
        << "no matching acknowledgment within 300 ms";
    QTest::newRow("get, no echo") << QStringList{"--no-echo"}
                                  << QStringList{"--timeout-ms=500", "get"} << 1 << "";
    QTest::newRow("latency, healthy")
        << QStringList{} << QStringList{patient, "latency", "--count", "20"} << 0 << "median";
    // With half the answers lost, some of the 20 round trips fail, and the command must then end
    // with 1 although others succeeded.
    QTest::newRow("latency, half the acknowledgments lost")
        << QStringList{"--drop-acks", "50"}
        << QStringList{"--timeout-ms=300", "latency", "--count", "20"} << 1 << "";
    // Usage errors need no kernel: the command-line tests cover them on the host.
    QTest::newRow("no board matches --device")
        << QStringList{} << QStringList{"--device", "serial:nope", "set", "1"} << 3
        << "no board matches --device serial:nope";
}

void TestCliOnBoard::exitCodes() {
    QFETCH(QStringList, board);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // Lives until the end of the method, so each row gets a board of its own with that row's
    // faults and nothing left from the row before.
    Board virtualBoard;
    QVERIFY2(virtualBoard.start(QStringLiteral("VB-EXIT"), board),
             qPrintable(virtualBoard.child.errors()));
    const CliRun run = runCli(arguments);
    QVERIFY2(run.exitCode == exitCode, describe(arguments, run));
    // Both outputs are searched together, because the expected text may be a result or an error
    // message.
    QVERIFY2((run.out + run.err).contains(said), describe(arguments, run));
}

void TestCliOnBoard::selfTestReports_data() {
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QString>("timeoutMs");
    QTest::addColumn<Diagnosis>("faulty"); // every other channel is ok
    QTest::addColumn<QString>("sequence");
    // Both sequences must reach the same diagnosis, so the healthy and the faulty board are each
    // tested with the two of them.
    for (const QString& sequence : {QStringLiteral("full"), QStringLiteral("short")}) {
        // addRow formats the row's name, which must differ for each sequence.
        QTest::addRow("healthy, %s", qPrintable(sequence))
            << QStringList{} << kPatientMs << Diagnosis{} << sequence;
        // Wrong answers settle and a stuck channel stops holding steps back: a minute's
        // timeout on each step that shows a fault would outlast the test.
        QTest::addRow("stuck low 3, 40 coupled into 41, %s", qPrintable(sequence))
            << QStringList{"--stuck-low", "3", "--couple", "40:41"} << QStringLiteral("60000")
            << Diagnosis{{3, {"stuck-low", {}}}, {41, {"coupled", {40}}}} << sequence;
    }
    Diagnosis silent;
    // Without an echo nothing can be learned about a single channel, so all 256 are expected as
    // "no-ack".
    for (int channel = 0; channel < 256; ++channel)
        silent[channel] = {QStringLiteral("no-ack"), {}};
    // A short wait, since each step runs into it: 516 steps of 20 ms take about 10 s, whereas 3000
    // ms each would take some 26 minutes and pass the limit of cliMs.
    QTest::newRow("no echo") << QStringList{"--no-echo"} << QStringLiteral("20") << silent
                             << QStringLiteral("full");
}

// The reports a CI job reads, as documents; the exit code and the summary agree with them.
void TestCliOnBoard::selfTestReports() {
    QFETCH(QStringList, board);
    QFETCH(QString, timeoutMs);
    QFETCH(Diagnosis, faulty);
    QFETCH(QString, sequence);
    Board virtualBoard;
    QVERIFY2(virtualBoard.start(QStringLiteral("VB-SELFTEST"), board),
             qPrintable(virtualBoard.child.errors()));
    // Deleted with its files when the method returns, so a report cannot be left over from another
    // row.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString json = folder.filePath(QStringLiteral("report.json"));
    const QString junitPath = folder.filePath(QStringLiteral("report.xml"));
    const QStringList arguments{QStringLiteral("--timeout-ms"),
                                timeoutMs,
                                QStringLiteral("selftest"),
                                QStringLiteral("--sequence"),
                                sequence,
                                QStringLiteral("--json"),
                                json,
                                QStringLiteral("--junit"),
                                junitPath};
    const CliRun run = runCli(arguments);
    // With channels 3 and 41 faulty, 254 remain: the summary has to say "254/256 channels OK" and
    // the exit code is 1. Channel 40 counts as sound, because the fault shows on the channel that
    // follows it.
    const int passed = 256 - int(faulty.size());
    QVERIFY2(run.exitCode == (faulty.isEmpty() ? 0 : 1), describe(arguments, run));
    QVERIFY2(run.out.contains(QStringLiteral("%1/256 channels OK").arg(passed)),
             describe(arguments, run));

    // From here on the files are checked, not the printed text: first the JSON report, then the
    // JUnit one, against the same `faulty` table.
    const QJsonObject report = readJson(json);
    QCOMPARE(report.value("tool").toObject().value("name").toString(),
             QStringLiteral("trellane-cli"));
    QVERIFY(!report.value("tool").toObject().value("version").toString().isEmpty());
    const QJsonObject boardObject = report.value("board").toObject();
    // Path and serial tie the report to the board started above.
    QCOMPARE(boardObject.value("path").toString(), virtualBoard.node);
    QCOMPARE(boardObject.value("serial").toString(), QStringLiteral("VB-SELFTEST"));
    QCOMPARE(boardObject.value("product").toString(), QStringLiteral("Veltrac USB 256"));
    QVERIFY(boardObject.contains("port"));
    const QDateTime started =
        QDateTime::fromString(report.value("started").toString(), Qt::ISODateWithMs);
    const QDateTime finished =
        QDateTime::fromString(report.value("finished").toString(), Qt::ISODateWithMs);
    // An invalid date has to be caught here, before the two are compared with each other.
    QVERIFY(started.isValid() && finished.isValid());
    // The text must carry its UTC mark: a time written without one would be read back as local
    // time.
    QCOMPARE(started.timeSpec(), Qt::UTC);
    QVERIFY(started <= finished);
    QCOMPARE(report.value("timeoutMs").toInt(), timeoutMs.toInt());
    QCOMPARE(report.value("repeat").toInt(), 1);
    QCOMPARE(report.value("sequence").toString(), sequence);
    // Kept for the end of the test, where the number of reports that reached the board is checked
    // against it.
    const int steps = report.value("steps").toInt();
    // The full sequence has a fixed length; the short one is held only to a range, 18 to 40 steps.
    QVERIFY2(sequence == QLatin1String("full") ? steps == 516 : steps >= 18 && steps <= 40,
             qPrintable(QString::number(steps)));
    QCOMPARE(report.value("result").toString(),
             faulty.isEmpty() ? QStringLiteral("pass") : QStringLiteral("fail"));
    QCOMPARE(report.value("passed").toInt(), passed);
    QCOMPARE(report.value("failed").toInt(), int(faulty.size()));
    const QJsonArray channels = report.value("channels").toArray();
    QCOMPARE(channels.size(), 256);
    for (int n = 0; n < 256; ++n) {
        const QJsonObject channel = channels[n].toObject();
        // Position and channel number have to agree, which proves that the list is in order,
        // without gaps or repeats.
        QCOMPARE(channel.value("channel").toInt(), n);
        // A channel that is not in the table is expected to be "ok" and coupled with none.
        const auto expected = faulty.value(n, {QStringLiteral("ok"), {}});
        QCOMPARE(channel.value("status").toString(), expected.first);
        QList<int> coupledWith;
        for (const QJsonValue other : channel.value("coupledWith").toArray())
            coupledWith.append(other.toInt());
        // In the coupled row channel 41 must name exactly 40, while 40 itself is "ok" with an
        // empty list.
        QCOMPARE(coupledWith, expected.second);
    }
    const QJsonObject latency = report.value("latencyMs").toObject();
    if (faulty.size() == 256) { // nothing came back: no latency to give
        // The key has to be there with a JSON null: a key left out reads as undefined, for which
        // isNull() is false.
        QVERIFY(latency.value("median").isNull());
    } else {
        const double min = latency.value("min").toDouble(),
                     median = latency.value("median").toDouble(),
                     p99 = latency.value("p99").toDouble(), max = latency.value("max").toDouble();
        QVERIFY2(0 < min && min <= median && median <= p99 && p99 <= max,
                 QJsonDocument(latency).toJson());
    }

    const JUnit junit = readJUnit(junitPath);
    QVERIFY2(junit.error.isEmpty(), qPrintable(junit.error));
    QCOMPARE(junit.suite, QStringLiteral("selftest"));
    QCOMPARE(junit.tests, 256);
    QCOMPARE(junit.failures, int(faulty.size()));
    // The suite's own count and the cases really present are checked separately, since either
    // could be wrong alone.
    QCOMPARE(junit.cases.size(), 256);
    QCOMPARE(junit.cases.first(), QStringLiteral("channel 0"));
    QCOMPARE(junit.cases.last(), QStringLiteral("channel 255"));
    // Together with the loop below this proves that the failures are exactly the expected ones:
    // the same number, and each expected channel among them.
    QCOMPARE(junit.failureTypes.size(), faulty.size());
    for (auto it = faulty.cbegin(); it != faulty.cend(); ++it) {
        const QString name = QStringLiteral("channel %1").arg(it.key());
        QCOMPARE(junit.failureTypes.value(name), it.value().first);
        // For a coupled channel the message must name the other one, here 40 for channel 41.
        if (!it.value().second.isEmpty())
            QVERIFY2(junit.failureMessages.value(name).contains(
                         QString::number(it.value().second.first())),
                     qPrintable(junit.failureMessages.value(name)));
    }

    // Afterwards the board is switched off again: the last image it received, once its printed
    // lines are all read, is all-off.
    QTRY_VERIFY_WITH_TIMEOUT(virtualBoard.outLines().size() > steps, appearMs);
    // One report for each step and one to switch off: 516 steps give 517 lines. The wait above is
    // content with more than `steps`, so the exact number is checked here.
    QCOMPARE(virtualBoard.outLines().size(), steps + 1);
    QCOMPARE(virtualBoard.outLines().last(), outLine(QByteArray(64, '\0')));
}

// Two identical boards but for their name and serial: the CLI refuses to guess, says how to
// choose, and --device reaches the one chosen only.
void TestCliOnBoard::severalBoards() {
    // Both stay plugged in until the method returns; the refusal, the list and the choice are all
    // tried with the two present.
    Board first, second;
    QVERIFY2(first.start(QStringLiteral("VB-A"),
                         {QStringLiteral("--name"), QStringLiteral("Veltrac USB 256 A")}),
             qPrintable(first.child.errors()));
    QVERIFY2(second.start(QStringLiteral("VB-B"),
                          {QStringLiteral("--name"), QStringLiteral("Veltrac USB 256 B")}),
             qPrintable(second.child.errors()));

    const QStringList selftest{QStringLiteral("selftest")};
    const CliRun refused = runCli(selftest);
    QVERIFY2(refused.exitCode == 3, describe(selftest, refused));
    QVERIFY2(refused.err.contains(QStringLiteral("several boards are plugged in")),
             describe(selftest, refused));
    // The message has to offer each board's node as an option that can be typed as it stands.
    for (const Board* board : {&first, &second}) {
        QVERIFY2(refused.err.contains(QStringLiteral("--device ") + board->node),
                 describe(selftest, refused));
    }
    QVERIFY2(refused.err.contains(QStringLiteral("serial:VB-A")) &&
                 refused.err.contains(QStringLiteral("serial:VB-B")),
             describe(selftest, refused));
    // A refused command must not have written to either board.
    QVERIFY(first.outLines().isEmpty() && second.outLines().isEmpty());

    const QStringList list{QStringLiteral("list"), QStringLiteral("--json")};
    const CliRun listed = runCli(list);
    QVERIFY2(listed.exitCode == 0, describe(list, listed));
    QHash<QString, QString> productBySerial;
    for (const QJsonValue value : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
        const QJsonObject device = value.toObject();
        // The list may hold other HID devices; the "board" flag picks out the boards.
        if (device.value("board").toBool())
            productBySerial[device.value("serial").toString()] = device.value("product").toString();
    }
    // Comparing the whole table shows that no board is missing and none is added, and that each
    // name belongs to its serial number.
    QCOMPARE(productBySerial, (QHash<QString, QString>{{"VB-A", "Veltrac USB 256 A"},
                                                       {"VB-B", "Veltrac USB 256 B"}}));

    const QStringList chosen{QStringLiteral("--device"),     QStringLiteral("serial:VB-B"),
                             QStringLiteral("--timeout-ms"), kPatientMs,
                             QStringLiteral("set"),          QStringLiteral("9")};
    const CliRun set = runCli(chosen);
    QVERIFY2(set.exitCode == 0, describe(chosen, set));
    QByteArray channel9(64, '\0');
    // Eight channels to a byte, lowest bit first: channel 9 is bit 9 % 8 = 1 of byte 9 / 8 = 1,
    // hence 0x02.
    channel9[1] = 0x02;
    // Retried because the board's lines arrive through the event loop, possibly after the command
    // has ended. The list has a single entry, so just one report was sent.
    QTRY_COMPARE(second.outLines(), QStringList{outLine(channel9)});
    QVERIFY(first.outLines().isEmpty());
}

namespace {
// selftest --all's JSON array by board name.
QHash<QString, QJsonObject> reportsByName(const QString& path) {
    // An unreadable file gives an empty table. Entries of the same name replace each other, so the
    // size checked by the caller also proves that the names differ.
    QFile file(path);
    QHash<QString, QJsonObject> reports;
    if (!file.open(QIODevice::ReadOnly))
        return reports;
    for (const QJsonValue value : QJsonDocument::fromJson(file.readAll()).array())
        reports.insert(value.toObject().value("name").toString(), value.toObject());
    return reports;
}

// The channels that are not ok, as the report diagnoses them.
Diagnosis diagnosisOf(const QJsonObject& report) {
    Diagnosis faulty;
    for (const QJsonValue value : report.value("channels").toArray()) {
        const QJsonObject channel = value.toObject();
        if (channel.value("status").toString() == QLatin1String("ok"))
            continue;
        QList<int> with;
        for (const QJsonValue other : channel.value("coupledWith").toArray())
            with.append(other.toInt());
        faulty.insert(channel.value("channel").toInt(), {channel.value("status").toString(), with});
    }
    return faulty;
}
} // namespace

// Three boards tested side by side, one faulty: three reports, its exact diagnosis, exit 1 and
// three runs in the store, each with its own board. Then one board held by another program: it
// is named and never written, the others are tested, exit 3. Then one pulled out mid-test: its
// report says so, the others finish.
void TestCliOnBoard::allBoardsAtOnce() {
    // All three serve the whole test: the steps below build on the lines each has received so far,
    // and a board is not restarted in between.
    Board sound1, sound2, faulty;
    QVERIFY2(sound1.start(QStringLiteral("VB-1")), qPrintable(sound1.child.errors()));
    QVERIFY2(sound2.start(QStringLiteral("VB-2")), qPrintable(sound2.child.errors()));
    // Its answers 5 ms late: a full sequence lasts long enough to pull it out midway.
    QVERIFY2(faulty.start(QStringLiteral("VB-3"),
                          {QStringLiteral("--stuck-low"), QStringLiteral("17"),
                           QStringLiteral("--couple"), QStringLiteral("40:41"),
                           QStringLiteral("--ack-delay-ms"), QStringLiteral("5")}),
             qPrintable(faulty.child.errors()));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The same store and JSON file are given to each run with these arguments; the JSON is read
    // again after each one.
    const QString store = folder.filePath(QStringLiteral("results.sqlite"));
    const QString json = folder.filePath(QStringLiteral("boards.json"));
    // A minute per step: wrong answers settle long before, so a loaded host cannot fail it.
    const QStringList all{QStringLiteral("--timeout-ms"), QStringLiteral("60000"),
                          QStringLiteral("selftest"),     QStringLiteral("--all"),
                          QStringLiteral("--sequence"),   QStringLiteral("short"),
                          QStringLiteral("--store"),      store,
                          QStringLiteral("--json"),       json};
    // The faults that VB-3 was started with. Channel 40 is not listed, as it works and merely
    // drives 41.
    const Diagnosis expected{{17, {"stuck-low", {}}}, {41, {"coupled", {40}}}};

    const CliRun run = runCli(all);
    QVERIFY2(run.exitCode == 1, describe(all, run));
    QHash<QString, QJsonObject> reports = reportsByName(json);
    // One report for each board, under its own name.
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports.value("VB-1").value("result").toString(), QStringLiteral("pass"));
    QCOMPARE(reports.value("VB-2").value("result").toString(), QStringLiteral("pass"));
    QCOMPARE(reports.value("VB-3").value("result").toString(), QStringLiteral("fail"));
    QCOMPARE(diagnosisOf(reports.value("VB-3")), expected);
    // Shows that the diagnosis was made through the faulty board's node and not attributed to a
    // neighbour.
    QCOMPARE(reports.value("VB-3").value("board").toObject().value("path").toString(), faulty.node);
    // The two lines must follow each other directly, each marked with its board, although three
    // boards are tested at the same time.
    QVERIFY2(run.out.contains(QStringLiteral("VB-3: channel 17: stuck-low\n"
                                             "VB-3: channel 41: coupled (follows 40)\n")),
             describe(all, run));
    // The board's row in the summary, with its faulty channels joined by a comma; the number of
    // spaces between the columns is left open.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("\nVB-3 +fail +17,41 +"))),
             describe(all, run));

    const QStringList history{QStringLiteral("history"), QStringLiteral("--json"),
                              QStringLiteral("--store"), store};
    const CliRun stored = runCli(history);
    QVERIFY2(stored.exitCode == 0, describe(history, stored));
    // Serial number and result are joined to one text, so that a result stored under the wrong
    // board shows.
    QStringList runs;
    for (const QJsonValue value : QJsonDocument::fromJson(stored.out.toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        runs.append(object.value("board").toObject().value("serial").toString() + '=' +
                    object.value("result").toString());
    }
    // Sorted before comparing, because boards tested side by side may finish in any order.
    runs.sort();
    QCOMPARE(runs, QStringList({"VB-1=pass", "VB-2=pass", "VB-3=fail"}));

    // VB-2's node held as the window or the service holds it.
    {
        // The first run has written to this board already, so the check below is for no further
        // lines rather than for none.
        const int before = int(sound2.outLines().size());
        // Reading rights are enough for flock. O_CLOEXEC matters here: a child that inherited the
        // descriptor would share the lock.
        const int fd = ::open(QFile::encodeName(sound2.node).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // Closing drops the lock at the end of this block, also when a check fails, so VB-2 is
        // free for the run that follows.
        auto closeNode = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const CliRun held = runCli(all);
        // 3 outranks the 1 that VB-3's faults gave in the first run: a board left untested weighs
        // more than a faulty one.
        QVERIFY2(held.exitCode == 3, describe(all, held));
        // The holder is this very test, hence its own pid and program name in the message.
        QVERIFY2(
            held.err.contains(
                QStringLiteral("VB-2: board in use by e2e_cli_on_board (pid %1)").arg(::getpid())),
            describe(all, held));
        reports = reportsByName(json);
        QCOMPARE(reports.value("VB-2").value("untested").toString(), QStringLiteral("busy"));
        QCOMPARE(reports.value("VB-1").value("result").toString(), QStringLiteral("pass"));
        // VB-1 and VB-3 must get the same results as before, although VB-2 could not be tested.
        QCOMPARE(diagnosisOf(reports.value("VB-3")), expected);
        QCOMPARE(int(sound2.outLines().size()), before); // never written
    }

    // VB-3 pulled out once a few full-sequence steps reached it.
    const QStringList full{QStringLiteral("--timeout-ms"),
                           QStringLiteral("60000"),
                           QStringLiteral("selftest"),
                           QStringLiteral("--all"),
                           QStringLiteral("--no-store"),
                           QStringLiteral("--json"),
                           json};
    // Started directly instead of through runCli, because the test has to act while the command is
    // still running.
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-cli"), full);
    QVERIFY(cli.waitForStarted(10000));
    // The earlier runs are part of this count, so five lines more prove that the new run is
    // writing to the board.
    const int sentBefore = int(faulty.outLines().size());
    // At 5 ms for an answer, 516 steps take about 2.6 s: after five reports most of the sequence
    // is still ahead.
    QTRY_VERIFY_WITH_TIMEOUT(faulty.outLines().size() >= sentBefore + 5, appearMs);
    QVERIFY(faulty.child.signal(SIGUSR1));
    // Confirms that the board itself has carried out the unplug, before the command's reaction is
    // judged.
    QVERIFY(faulty.child.waitForLine(QStringLiteral("unplugged"), appearMs));
    // Waits with the event loop running, so that the lines of the two remaining boards are still
    // read.
    QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, cliMs));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // The lost board decides the exit code, although the other two pass.
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 3, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("VB-3: the board was unplugged during the self-test")),
             qPrintable(err));
    reports = reportsByName(json);
    QCOMPARE(reports.value("VB-3").value("end").toString(), QStringLiteral("unplugged"));
    for (const QString& name : {QStringLiteral("VB-1"), QStringLiteral("VB-2")}) {
        QCOMPARE(reports.value(name).value("end").toString(), QStringLiteral("completed"));
        QCOMPARE(reports.value(name).value("result").toString(), QStringLiteral("pass"));
        // The full number of steps shows that the others were not cut short when VB-3 went.
        QCOMPARE(reports.value(name).value("steps").toInt(), 516);
    }
}

// One row for each language, as the reason shown to the user is translated.
void TestCliOnBoard::accessDenied_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << Language::English << "permission denied";
    QTest::newRow("French") << Language::French << "permission refusée";
}

// Without udevd the node stays root's: an ordinary user learns why, and which rule to install.
void TestCliOnBoard::accessDenied() {
    QFETCH(Language, language);
    QFETCH(QString, message);
    // Only root may change to another user, which runCli asks setpriv to do.
    if (getuid() != 0)
        QSKIP("needs root to switch users");
    Board board;
    QVERIFY2(board.start(QStringLiteral("VB-ROOT")), qPrintable(board.child.errors()));
    const QFileInfo node(board.node);
    // If others could read the node, the refusal expected below would not be certain; the message
    // names the likely cause.
    QVERIFY2(node.ownerId() == 0 && !(node.permissions() & QFileDevice::ReadOther),
             "the node is open to others: is udevd running?");

    const QStringList arguments{QStringLiteral("set"), QStringLiteral("1")};
    // The last argument runs the command as user 65534, who does not own the node.
    const CliRun run = runCli(arguments, language, true);
    QVERIFY2(run.exitCode == 3, describe(arguments, run));
    // French typography puts a space before the colon; both forms are accepted in either language.
    QVERIFY2(run.err.contains(board.node + QStringLiteral(" : ") + message) ||
                 run.err.contains(board.node + QStringLiteral(": ") + message),
             describe(arguments, run));
    // The name of the rules file is not translated, so it is expected in both rows.
    QVERIFY2(run.err.contains(QStringLiteral("70-trellane.rules")), describe(arguments, run));
    QVERIFY(board.outLines().isEmpty());
}

// Another program holds the board's node (flock(2), as the window and the service do): set
// names it, exits 3 and writes nothing; once the node is let go, set reaches the board.
void TestCliOnBoard::boardInUse() {
    Board board;
    QVERIFY2(board.start(QStringLiteral("VB-LOCK")), qPrintable(board.child.errors()));
    // Close-on-exec, so the lock stays with this process and is not shared with the command
    // started below.
    const int fd = ::open(QFile::encodeName(board.node).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Covers the checks until the node is let go by hand: a failing QVERIFY returns from the
    // method at once.
    auto closeNode = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

    const QStringList arguments{QStringLiteral("--timeout-ms"), kPatientMs, QStringLiteral("set"),
                                QStringLiteral("4")};
    const CliRun refused = runCli(arguments);
    QVERIFY2(refused.exitCode == 3, describe(arguments, refused));
    QVERIFY2(refused.err.contains(
                 QStringLiteral("board in use by e2e_cli_on_board (pid %1)").arg(::getpid())),
             describe(arguments, refused));
    QVERIFY(board.outLines().isEmpty());

    // Dismissed before the explicit close, otherwise the guard would close the same number again
    // at the end, when it may already belong to another file.
    closeNode.dismiss();
    ::close(fd);
    const CliRun set = runCli(arguments);
    QVERIFY2(set.exitCode == 0, describe(arguments, set));
    QByteArray channel4(64, '\0');
    // Channel 4 is bit 4 of byte 0, hence 1 << 4 = 0x10.
    channel4[0] = 0x10;
    // One line in all: the run that was refused has added none, the second wrote once.
    QTRY_COMPARE(board.outLines(), QStringList{outLine(channel4)});
}

void TestCliOnBoard::unpluggedMidway_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    // Each acknowledgment 20 ms late: the command is well under way when the cable goes.
    QTest::newRow("self-test") << QStringList{"--timeout-ms=3000", "selftest"}
                               << "the board was unplugged during the self-test";
    // 2000 round trips of at least 20 ms last 40 s or more, so the command cannot finish before
    // the board is pulled out.
    QTest::newRow("latency") << QStringList{"--timeout-ms=3000", "latency", "--count", "2000"}
                             << "the board was unplugged";
}

// The board pulled out in the middle of a command: it says so and ends as "no board" (3).
void TestCliOnBoard::unpluggedMidway() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    Board board;
    QVERIFY2(board.start(QStringLiteral("VB-PULLED"), {"--ack-delay-ms", "20"}),
             qPrintable(board.child.errors()));
    // Not run through runCli, which would return only after the command had ended, too late to
    // unplug anything.
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-cli"), arguments);
    QVERIFY(cli.waitForStarted(10000));
    // A few commands have reached the board: the cable goes while they flow.
    QTRY_VERIFY_WITH_TIMEOUT(board.outLines().size() >= 5, appearMs);
    QVERIFY(board.child.signal(SIGUSR1));
    // The board's own confirmation comes first, so a command that fails to notice is told apart
    // from a board that did not unplug.
    QVERIFY(board.child.waitForLine(QStringLiteral("unplugged"), appearMs));
    QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, cliMs));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // The exit has to be a normal one: a crash on losing the device would not do.
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 3, qPrintable(err));
    // Either the unplug is seen first, or the read that failed with the system's code.
    const QRegularExpression readError(
        QStringLiteral("cannot read from the board: .+ \\(error \\d+\\)"));
    QVERIFY2(err.contains(said) || readError.match(err).hasMatch(), qPrintable(err));
}

namespace {

// Runs one of the usbip programs to its end; its exit code, -1 if it did not end well.
int runTool(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    // Error messages join the normal output, so the text handed back or logged holds both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, appearMs)) {
        // Reached when the program did not start or took too long; the caller gets -1 and `output`
        // is left as it was.
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    const QString text = QString::fromUtf8(process.readAll());
    // A caller that asks for the text judges it alone, which keeps repeated attempts from filling
    // the log; otherwise a failure is logged with its command line.
    if (output != nullptr)
        *output = text;
    else if (process.exitCode() != 0)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 qPrintable(text));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The USB bus ID ("1-1") of the device with this serial number.
QString busIdOf(const QString& serial) {
    const QDir devices(QStringLiteral("/sys/bus/usb/devices"));
    // Folders of USB interfaces, such as "1-1:1.0", have no serial file and drop out at the open.
    for (const QString& name : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(devices.filePath(name + QStringLiteral("/serial")));
        // sysfs ends the value with a newline, which has to go before the comparison.
        if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == serial.toUtf8())
            return name;
    }
    return {};
}

// Whether process `pid` has `path` open.
bool holdsOpen(qint64 pid, const QString& path) {
    // An ended process has no such folder, which gives an empty list and therefore false.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The entries are links; System is needed because a hidraw node is a device and not a regular
    // file.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == path)
            return true;
    }
    return false;
}

// watch --json's events of this kind so far.
int watchedEvents(const QStringList& lines, const QString& kind) {
    int count = 0;
    for (const QString& line : lines) {
        // A line that is not a JSON object has no kind and is not counted.
        if (QJsonDocument::fromJson(line.toUtf8()).object().value("kind").toString() == kind)
            ++count;
    }
    return count;
}

} // namespace

// The board exported by usbipd and attached back over 127.0.0.1, as from another machine:
// listed and tested through vhci-hcd; a detach is an unplug to the tool, a re-attach a plug.
void TestCliOnBoard::boardOverUsbIp() {
    if (!BoardChild::usb())
        QSKIP("USB/IP needs the USB board (TRELLANE_BOARD_TRANSPORT=usb)");
    // Missing programs skip the test, whereas missing kernel modules fail it just below with the
    // options that load them.
    if (QStandardPaths::findExecutable(QStringLiteral("usbipd")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("usbip")).isEmpty())
        QSKIP("usbip and usbipd are not installed (apt-get install usbip)");
    const QString usbip = QStringLiteral("usbip");
    QVERIFY2(QFileInfo::exists(QStringLiteral("/sys/bus/usb/drivers/usbip-host")) &&
                 QFileInfo::exists(QStringLiteral("/sys/bus/platform/drivers/vhci_hcd")),
             "usbip-host and vhci-hcd are not loaded (run-in-vm.sh --module usbip-host "
             "--module vhci-hcd)");
    // The loopback interface may still be down in the guest, and the export is reached through
    // 127.0.0.1.
    QCOMPARE(runTool(QStringLiteral("ip"), {"link", "set", "lo", "up"}), 0);
    Board board;
    QVERIFY2(board.start(QStringLiteral("VB-USBIP")), qPrintable(board.child.errors()));
    // Asked for now, while one device has this serial number: once attached, the imported copy
    // carries it as well.
    const QString busId = busIdOf(QStringLiteral("VB-USBIP"));
    QVERIFY(!busId.isEmpty());

    QProcess daemon;
    // Passed on to the test's own output, so the daemon's messages stay in the log and no pipe has
    // to be emptied.
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(QStringLiteral("usbipd"), QStringList{});
    QVERIFY(daemon.waitForStarted(10000));
    // Created after `daemon` and so run before it is destroyed, also when a check fails and the
    // method returns early.
    const auto stopDaemon = qScopeGuard([&] {
        daemon.terminate();
        if (!daemon.waitForFinished(5000))
            daemon.kill();
    });
    // Binding hands the device from the HID driver to usbip-host, the step that makes it available
    // for export.
    QCOMPARE(runTool(usbip, {"bind", "-b", busId}), 0);
    // Exported: the local driver lets go, so its node goes.
    QTRY_VERIFY_WITH_TIMEOUT(nodeOf(QStringLiteral("VB-USBIP")).isEmpty(), appearMs);
    QString exported;
    // Repeated until it succeeds, because a daemon that has just started may not accept
    // connections yet.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return runTool(usbip, {"list", "-r", "127.0.0.1"}, &exported) == 0;
        },
        appearMs));
    QVERIFY2(exported.contains(busId) && exported.contains(QStringLiteral("1234:0001")),
             qPrintable(exported));

    // The attach command can return before the kernel has set up the device, so success also
    // requires the hidraw node. Used for the first plug and for the plug after the detach.
    const auto attach = [&] {
        if (runTool(usbip, {"attach", "-r", "127.0.0.1", "-b", busId}) != 0)
            return false;
        return QTest::qWaitFor([] { return !nodeOf(QStringLiteral("VB-USBIP")).isEmpty(); },
                               appearMs);
    };
    QVERIFY(attach());
    const QStringList list{QStringLiteral("list"), QStringLiteral("--json")};
    const CliRun listed = runCli(list);
    QVERIFY2(listed.exitCode == 0, describe(list, listed));
    const QJsonArray devices = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    // Searched for rather than counted, as other HID devices may be listed too; the entry must be
    // recognised as a board and keep its serial number across the connection.
    QVERIFY2(std::any_of(devices.begin(), devices.end(),
                         [](const QJsonValue& value) {
                             const QJsonObject device = value.toObject();
                             return device.value("board").toBool() &&
                                    device.value("serial").toString() == "VB-USBIP";
                         }),
             describe(list, listed));
    const QStringList selftest{QStringLiteral("--timeout-ms"), kPatientMs,
                               QStringLiteral("selftest"), QStringLiteral("--sequence"),
                               QStringLiteral("short")};
    // Run without --device: the exported original has no hidraw node, so the attached copy has to
    // be the one board found.
    const CliRun tested = runCli(selftest);
    QVERIFY2(tested.exitCode == 0 && tested.out.contains("256/256 channels OK"),
             describe(selftest, tested));

    // Followed while detached and attached again, as a cable pulled and plugged back.
    QProcess watch;
    watch.start(QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-cli"),
                QStringList{QStringLiteral("watch"), QStringLiteral("--json")});
    QVERIFY(watch.waitForStarted(10000));
    QStringList events;
    const auto watched = [&](const QString& kind) {
        // Reading empties the pipe, so the lines are kept in `events` and each call counts from
        // the start of the watch.
        events += QString::fromUtf8(watch.readAllStandardOutput())
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return watchedEvents(events, kind);
    };
    QString ports;
    QCOMPARE(runTool(usbip, {"port"}, &ports), 0);
    // The board is the one device attached here, so the first port in use is its port; the digits
    // captured are passed to detach as they are.
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("Port (\\d+): <Port in Use>")).match(ports);
    QVERIFY2(port.hasMatch(), qPrintable(ports));
    // Pulled once the watch holds the node: a USB board is not told of the open.
    const QString node = nodeOf(QStringLiteral("VB-USBIP"));
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(watch.processId(), node), appearMs);
    QCOMPARE(runTool(usbip, {"detach", "-p", port.captured(1)}), 0);
    // One cable pulled must give one "unplug", and the attach below one "plug"; the attach starts
    // only after the unplug was seen.
    QTRY_VERIFY_WITH_TIMEOUT(watched(QStringLiteral("unplug")) == 1, appearMs);
    QVERIFY(attach());
    QTRY_VERIFY_WITH_TIMEOUT(watched(QStringLiteral("plug")) == 1, appearMs);
    // A plain termination request: the watch has to end by itself with status 0.
    watch.terminate();
    QVERIFY(watch.waitForFinished(10000));
    QCOMPARE(watch.exitCode(), 0);
    // The same test again, to show that the board works after the reconnection and not merely that
    // it is seen.
    const CliRun again = runCli(selftest);
    QVERIFY2(again.exitCode == 0, describe(selftest, again));
    // Asked for again, because the second attach may have taken another port.
    QCOMPARE(runTool(usbip, {"port"}, &ports), 0);
    const QRegularExpressionMatch last =
        QRegularExpression(QStringLiteral("Port (\\d+): <Port in Use>")).match(ports);
    // Leaves the machine without the imported board; this is tidying up, so its result is not
    // checked.
    if (last.hasMatch())
        runTool(usbip, {"detach", "-p", last.captured(1)});
}

// A USB board killed outright leaves its gadget in configfs; the next board removes it, and a
// board stopped cleanly leaves nothing.
void TestCliOnBoard::killedUsbBoardIsCleanedUp() {
    if (!BoardChild::usb())
        QSKIP("about the USB board's gadget (TRELLANE_BOARD_TRANSPORT=usb)");
    // The gadget's folder carries the pid of the board's process, so a test can tell whose gadget
    // is left.
    const auto gadgetOf = [](qint64 pid) {
        return QStringLiteral("/sys/kernel/config/usb_gadget/trellane-%1").arg(pid);
    };
    // Declared outside the block, because the path is needed after the killed board's object is
    // gone.
    QString killedGadget;
    {
        Board killed;
        QVERIFY2(killed.start(QStringLiteral("VB-KILLED")), qPrintable(killed.child.errors()));
        const qint64 pid = killed.child.processId();
        killedGadget = gadgetOf(pid);
        QVERIFY(QFileInfo::exists(killedGadget));
        // SIGKILL cannot be handled, so the board gets no chance to remove its gadget.
        QVERIFY(killed.child.signal(SIGKILL));
        // Signal 0 only asks whether the process exists. It still does until its exit status is
        // collected, so this also waits for QProcess to take note of the end.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, appearMs);
    }
    // The leftover has to be there now, otherwise its absence after the next start would prove
    // nothing.
    QVERIFY(QFileInfo::exists(killedGadget));

    Board next;
    QVERIFY2(next.start(QStringLiteral("VB-NEXT")), qPrintable(next.child.errors()));
    // Checked directly after start(): the clean-up belongs to the new board's start and not to its
    // end.
    QVERIFY(!QFileInfo::exists(killedGadget));
    const QString nextGadget = gadgetOf(next.child.processId());
    QVERIFY(QFileInfo::exists(nextGadget));
    // stop() asks for a clean exit, unlike the kill above, so the gadget must be gone as soon as
    // it returns.
    QVERIFY(next.child.stop(appearMs));
    QVERIFY(!QFileInfo::exists(nextGadget));
    QTRY_VERIFY_WITH_TIMEOUT(nodeOf(QStringLiteral("VB-NEXT")).isEmpty(), appearMs);
}

int main(int argc, char** argv) {
    // QProcess and the QTest waits need an application object with its event loop;
    // applicationDirPath() needs it too.
    QCoreApplication app(argc, argv);
    // Asked before the test object exists, so a machine that cannot make a board reports a skip
    // and not a series of failed starts.
    if (const QString missing = BoardChild::unavailable(); !missing.isEmpty()) {
        std::fprintf(stderr, "SKIP: %s (run through tools/vm/run-in-vm.sh)\n", qPrintable(missing));
        return skipStatus;
    }
    TestCliOnBoard test;
    return QTest::qExec(&test, argc, argv);
}

// The same board tested twice, a channel stuck from the second run: the store's history of
// that channel names the run from which it fails.
void TestCliOnBoard::historyShowsWhenAChannelStuck() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // One store for both runs; the history below is read from it.
    const QString store = folder.filePath(QStringLiteral("results.sqlite"));
    const QString serial = QStringLiteral("VB-HISTORY");
    // The healthy run has to come first: the history must show a change from "ok" to "stuck-low".
    for (const bool stuck : {false, true}) {
        // A new process in each round but the same serial number, by which the history query below
        // selects the runs.
        Board virtualBoard;
        QVERIFY2(virtualBoard.start(serial, stuck ? QStringList{QStringLiteral("--stuck-low"),
                                                                QStringLiteral("17")}
                                                  : QStringList{}),
                 qPrintable(virtualBoard.child.errors()));
        // A minute per step: wrong answers settle long before, so a loaded host cannot fail it.
        const QStringList selftest{QStringLiteral("--timeout-ms"),
                                   QStringLiteral("60000"),
                                   QStringLiteral("selftest"),
                                   QStringLiteral("--sequence"),
                                   QStringLiteral("short"),
                                   QStringLiteral("--store"),
                                   store};
        const CliRun run = runCli(selftest);
        QVERIFY2(run.exitCode == (stuck ? 1 : 0) && !run.err.contains(QStringLiteral("recorded")),
                 describe(selftest, run));
        // The old node has to vanish before the next round, otherwise the search by serial number
        // could find it in place of the new one.
        QVERIFY(virtualBoard.child.stop(appearMs));
        QTRY_VERIFY_WITH_TIMEOUT(nodeOf(serial).isEmpty(), appearMs);
    }
    const QStringList history{QStringLiteral("history"),
                              QStringLiteral("--device"),
                              QStringLiteral("serial:") + serial,
                              QStringLiteral("--channel"),
                              QStringLiteral("17"),
                              QStringLiteral("--store"),
                              store};
    const CliRun run = runCli(history);
    QVERIFY2(run.exitCode == 0, describe(history, run));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A first line that is not checked further, the two runs with the latest on top, and the
    // conclusion.
    QVERIFY2(lines.size() == 4, describe(history, run));
    QVERIFY2(lines[1].startsWith(QStringLiteral("2 ")) &&
                 lines[1].endsWith(QStringLiteral("stuck-low")),
             describe(history, run));
    QVERIFY2(lines[2].startsWith(QStringLiteral("1 ")) && lines[2].endsWith(QStringLiteral(" ok")),
             describe(history, run));
    // Run 2 is the first that failed, so it is the one named, together with its time in UTC.
    QVERIFY2(lines[3].startsWith(QStringLiteral("serial:VB-HISTORY: channel 17 failing since ")) &&
                 lines[3].endsWith(QStringLiteral(" UTC (run 2)")),
             describe(history, run));
}

#include "tst_clionboard.moc"
