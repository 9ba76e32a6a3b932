// SPDX-License-Identifier: MIT
// trellane-cli's commands run in-process over the simulated board: exit statuses, what reaches
// the board, and output parsed back.
#include "BoardLock.h"
#include "CliLanguage.h"
#include "CliRig.h"
#include "ExitCode.h"
#include "PayloadText.h"
#include "ResultStore.h"
#include "SignalNotifier.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <csignal>
#include <unistd.h>

namespace {
const QStringList kCliCatalogs{QStringLiteral("trellane-cli"), QStringLiteral("trellane-store")};
enum class Bench { Empty, OneBoard, TwoBoards, AccessDenied, Silent, StuckLow5 };

const QString kA = QStringLiteral("sim:a");

void setUp(SimulatedBackend& backend, Bench bench) {
    backend.plug(benchKeyboard());
    if (bench == Bench::Empty)
        return;
    backend.plug(benchBoard("a", "A1"));
    if (bench == Bench::TwoBoards)
        backend.plug(benchBoard("b", "B2"));
    if (bench == Bench::AccessDenied)
        backend.setOpenError(kA, SimulatedBackend::ErrorAccess);
    BoardFaults faults;
    faults.noEcho = bench == Bench::Silent;
    if (bench == Bench::StuckLow5)
        faults.stuckLow = {5};
    backend.setBoardFaults(kA, faults);
}

QByteArray reportWith(std::initializer_list<int> on) {
    Payload payload{};
    for (int n : on)
        setChannel(payload, n, true);
    return QByteArray(1, '\0') + QByteArray(reinterpret_cast<const char*>(payload.data()), 64);
}

QByteArray report(const Payload& payload) {
    return QByteArray(1, '\0') + QByteArray(reinterpret_cast<const char*>(payload.data()), 64);
}
} // namespace

class TestCliCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exitStatus_data();
    void exitStatus();
    void setSendsExactlyOneImage();
    void listAsTableJsonAndSelectors();
    void deviceTextIsShownPlain();
    void getPrintsTheNextAcknowledgment();
    void watchLines_data();
    void watchLines();
    void selftestReports_data();
    void selftestReports();
    void selftestEnds_data();
    void selftestEnds();
    void selftestReportToStandardOutput();
    void latencyRoundTrips();
    void latencyCountsLostAcknowledgments();
    void interruptEndsCleanly_data();
    void interruptEndsCleanly();
    void frenchUnderAFrenchLocale_data();
    void frenchUnderAFrenchLocale();
    void selftestRecords_data();
    void selftestRecords();
    void history_data();
    void history();
    void severalBoards_data();
    void severalBoards();
    void severalBoardsRefused_data();
    void severalBoardsRefused();
    void boardHeldByAnother_data();
    void boardHeldByAnother();

private:
    QTemporaryDir m_home; // the user's data and configuration folders
};

void TestCliCommands::initTestCase() {
    // Every self-test records into the default store: the test's own, never the user's.
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
}

void TestCliCommands::exitStatus_data() {
    QTest::addColumn<Bench>("bench");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("list, no board") << Bench::Empty << QStringList{"list"} << 0 << "";
    QTest::newRow("set ok") << Bench::OneBoard << QStringList{"set", "1", "200"} << 0 << "";
    QTest::newRow("set --none ok") << Bench::OneBoard << QStringList{"set", "--none"} << 0 << "";
    QTest::newRow("set, no echo") << Bench::Silent << QStringList{"set", "--all"} << 1
                                  << "no matching acknowledgment within 100 ms";
    QTest::newRow("set, stuck channel")
        << Bench::StuckLow5 << QStringList{"--timeout-ms", "50", "set", "4-6"} << 1
        << "last acknowledged: 5000";
    QTest::newRow("set, stuck channel not commanded")
        << Bench::StuckLow5 << QStringList{"set", "4", "6"} << 0 << "";
    QTest::newRow("get, nothing comes")
        << Bench::OneBoard << QStringList{"get", "--timeout-ms", "30"} << 1
        << "no acknowledgment within 30 ms";
    QTest::newRow("usage") << Bench::OneBoard << QStringList{"set", "300"} << 2
                           << "Try 'trellane-cli set --help' for more information.";
    QTest::newRow("no board") << Bench::Empty << QStringList{"set", "--all"} << 3
                              << "no board found";
    QTest::newRow("several boards")
        << Bench::TwoBoards << QStringList{"get"} << 3
        << "--device sim:b  or  --device serial:B2  or  --device port:pci-0000:00:14.0-usb-0:b:1.0";
    QTest::newRow("several boards, one chosen")
        << Bench::TwoBoards << QStringList{"--device", "serial:A1", "set", "7"} << 0 << "";
    QTest::newRow("no such device")
        << Bench::OneBoard << QStringList{"--device", "serial:ZZ", "set", "7"} << 3
        << "no board matches --device serial:ZZ";
    QTest::newRow("not a board") << Bench::OneBoard
                                 << QStringList{"--device", "sim:keyboard", "set", "7"} << 3
                                 << "sim:keyboard is not a board";
    QTest::newRow("access denied")
        << Bench::AccessDenied << QStringList{"selftest"} << 3
        << "cannot open the board sim:a: permission denied\ntrellane-cli: Install the udev rule "
           "70-trellane.rules (resources/udev/70-trellane.rules";
}

void TestCliCommands::exitStatus() {
    QFETCH(Bench, bench);
    QFETCH(QStringList, arguments);
    QFETCH(QString, stderrHas);
    SimulatedBackend backend;
    setUp(backend, bench);
    const CliRun run = runCli(backend, arguments);
    QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
    QTEST(run.status, "status");
    if (run.status == 0)
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // Every line a script may grep, but the hint to --help, names the program.
    for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts)) {
        QVERIFY2(line.startsWith("trellane-cli: ") || line.startsWith("Try 'trellane-cli "),
                 qPrintable(run.err));
    }
}

void TestCliCommands::setSendsExactlyOneImage() {
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    const QString hex = "ff00" + QString(58, '0') + "01" + QString(64, 'a');
    const CliRun run = runCli(backend, {"set", "--hex", hex});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QString());
    const QList<QByteArray> writes = backend.writes(kA);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first(), report(*PayloadText::fromHex(hex)));
}

void TestCliCommands::listAsTableJsonAndSelectors() {
    SimulatedBackend backend;
    setUp(backend, Bench::TwoBoards);

    const CliRun table = runCli(backend, {"list"});
    QCOMPARE(table.status, 0);
    const QStringList lines = table.outLines();
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith("PATH") && lines[0].endsWith("BOARD"), qPrintable(lines[0]));
    const QStringList keyboard = lines[1].simplified().split(' ');
    QCOMPARE(keyboard,
             (QStringList{"sim:keyboard", "046d:c31c", "6400", "-", "USB", "Keyboard", "-", "no"}));
    QVERIFY2(lines[2].startsWith("sim:a ") && lines[2].contains(" A1 ") &&
                 lines[2].endsWith(" yes"),
             qPrintable(lines[2]));

    const CliRun json = runCli(backend, {"list", "--json"});
    QCOMPARE(json.status, 0);
    QJsonParseError error{};
    const QJsonArray devices = QJsonDocument::fromJson(json.out.toUtf8(), &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(devices.size(), 3);
    const QJsonObject b = devices[2].toObject();
    QCOMPARE(b.keys(), (QStringList{"board", "path", "port", "product", "productId", "serial",
                                    "topic", "vendorId", "version"}));
    QCOMPARE(b["topic"].toString(), "B2");
    QVERIFY(!devices[0].toObject().contains("topic"));
    QCOMPARE(b["path"].toString(), "sim:b");
    QCOMPARE(b["vendorId"].toString(), "1234");
    QCOMPARE(b["productId"].toString(), "0001");
    QCOMPARE(b["version"].toString(), "0100");
    QCOMPARE(b["serial"].toString(), "B2");
    QCOMPARE(b["product"].toString(), "Veltrac USB 256 voies");
    QCOMPARE(b["port"].toString(), "pci-0000:00:14.0-usb-0:b:1.0");
    QCOMPARE(b["board"].toBool(), true);
    QCOMPARE(devices[0].toObject()["board"].toBool(), false);

    const CliRun selectors = runCli(backend, {"list", "--selectors"});
    QCOMPARE(selectors.outLines(),
             (QStringList{"sim:a", "serial:A1", "port:pci-0000:00:14.0-usb-0:a:1.0", "sim:b",
                          "serial:B2", "port:pci-0000:00:14.0-usb-0:b:1.0"}));
}

void TestCliCommands::deviceTextIsShownPlain() {
    SimulatedBackend backend;
    SimulatedBackend::Device device = benchKeyboard();
    device.productString = QStringLiteral("Evil\x1b]0;owned\x07\u202Eboard");
    backend.plug(device);
    const CliRun table = runCli(backend, {"list"});
    QVERIFY2(!table.out.contains(QChar(0x1b)) && !table.out.contains(QChar(0x202E)) &&
                 !table.out.contains(QChar(0x07)),
             qPrintable(table.out));
    QVERIFY(table.out.contains(QStringLiteral("Evil\uFFFD]0;owned\uFFFD\uFFFDboard")));
    // JSON carries the text as it came, escaped by the JSON writer.
    const CliRun json = runCli(backend, {"list", "--json"});
    QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).array()[0].toObject()["product"].toString(),
             *device.productString);
}

void TestCliCommands::getPrintsTheNextAcknowledgment() {
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    auto pushSoon = [&backend](CliApplication&) {
        QTimer::singleShot(50, &backend, [&backend] {
            backend.pushInput(kA, reportWith({0, 9, 255}));
        });
    };
    const CliRun text = runCli(backend, {"get", "--timeout-ms", "5000"}, pushSoon);
    QCOMPARE(text.status, 0);
    QCOMPARE(text.outLines(),
             (QStringList{"0 9 255", "0102" + QString(58, '0') + "80" + QString(64, '0')}));

    const CliRun json = runCli(backend, {"get", "--json", "--timeout-ms", "5000"}, pushSoon);
    QCOMPARE(json.status, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object["channels"].toArray(), (QJsonArray{0, 9, 255}));
    QCOMPARE(object["hex"].toString(), text.outLines().last());
    QVERIFY(object["timeUs"].toInteger() > 0);
}

void TestCliCommands::watchLines_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("text") << "";
    QTest::newRow("json") << "--json";
    QTest::newRow("csv") << "--csv";
}

// Two acknowledgments, an unplug and a plug, in that order, each on its own line with the
// channels that changed.
void TestCliCommands::watchLines() {
    QFETCH(QString, format);
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    auto bench = [&backend](CliApplication&) {
        QTimer::singleShot(50, &backend, [&] { backend.pushInput(kA, reportWith({3, 4})); });
        QTimer::singleShot(100, &backend, [&] { backend.pushInput(kA, reportWith({4, 200})); });
        QTimer::singleShot(300, &backend, [&] { backend.unplug(kA); });
        QTimer::singleShot(600, &backend, [&] { backend.plug(benchBoard("a", "A1")); });
    };
    QStringList arguments{"watch", "--duration", "1.5"};
    if (!format.isEmpty())
        arguments.append(format);
    const CliRun run = runCli(backend, arguments, bench);
    QCOMPARE(run.status, 0);
    QStringList lines = run.outLines();
    if (format == "--csv")
        QCOMPARE(lines.takeFirst(), "time_us,kind,hex,changed");
    QCOMPARE(lines.size(), 4);

    struct Event {
        qint64 us;
        QString kind, hex, changed;
    };
    QList<Event> events;
    for (const QString& line : lines) {
        if (format == "--json") {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QStringList changed;
            for (const auto& n : o["changed"].toArray())
                changed.append(QString::number(n.toInt()));
            events.append({o["time_us"].toInteger(), o["kind"].toString(), o["hex"].toString(),
                           changed.join(',')});
        } else {
            const QStringList f = line.split(format == "--csv" ? ',' : ' ');
            QVERIFY2(f.size() >= 4, qPrintable(line));
            events.append({f[0].toLongLong(), f[1], f[2], QString(f[3]).replace(' ', ',')});
        }
    }
    const QString none = format.isEmpty() ? "-" : "";
    QCOMPARE(events[0].kind, "in");
    QCOMPARE(events[0].hex,
             PayloadText::toHex(*PayloadText::fromHex(QString("18") + QString(126, '0'))));
    QCOMPARE(events[0].changed, "3,4");
    QCOMPARE(events[1].kind, "in");
    QCOMPARE(events[1].changed, "3,200");
    QCOMPARE(events[2].kind, "unplug");
    QCOMPARE(events[2].hex, none);
    QCOMPARE(events[3].kind, "plug");
    for (int i = 1; i < events.size(); ++i)
        QVERIFY(events[i].us >= events[i - 1].us);
    QVERIFY(events[3].us - events[2].us >= 200'000);
}

namespace {
struct JUnitCase {
    QString name, failureType;
};

QList<JUnitCase> readJUnit(const QByteArray& xml, QString* suiteName) {
    QList<JUnitCase> cases;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("testsuite"))
            *suiteName = reader.attributes().value("name").toString();
        else if (reader.name() == QLatin1String("testcase"))
            cases.append({reader.attributes().value("name").toString(), {}});
        else if (reader.name() == QLatin1String("failure") && !cases.isEmpty())
            cases.last().failureType = reader.attributes().value("type").toString();
    }
    return reader.hasError() ? QList<JUnitCase>{} : cases;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestCliCommands::selftestReports_data() {
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<bool>("french");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("summary");
    QTest::addColumn<QString>("sequence");
    const QStringList faultySummary{"253/256 channels OK", "channel 5: stuck-low",
                                    "channel 9: stuck-high", "channel 40: coupled (follows 3)"};
    QTest::newRow("sound board") << false << false << 0 << QStringList{"256/256 channels OK"}
                                 << "full";
    QTest::newRow("stuck and coupled") << true << false << 1 << faultySummary << "full";
    QTest::newRow("french") << true << true << 1
                            << QStringList{"253/256 voies OK", "voie 5 : bloquée à 0",
                                           "voie 9 : bloquée à 1", "voie 40 : couplée (suit 3)"}
                            << "full";
    QTest::newRow("sound board, short")
        << false << false << 0 << QStringList{"256/256 channels OK"} << "short";
    QTest::newRow("stuck and coupled, short") << true << false << 1 << faultySummary << "short";
}

// The summary, and the three reports parsed back.
void TestCliCommands::selftestReports() {
    QFETCH(bool, faulty);
    QFETCH(bool, french);
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    if (faulty) {
        BoardFaults faults;
        faults.stuckLow = {5};
        faults.stuckHigh = {9};
        faults.couples = {{3, 40}};
        backend.setBoardFaults(kA, faults);
    }
    auto catalogs = std::make_unique<QObject>();
    if (french)
        QVERIFY(CliLanguage::installFrench(catalogs.get(), kCliCatalogs));
    QTemporaryDir dir;
    const QString json = dir.filePath("r.json"), junit = dir.filePath("r.xml"),
                  csv = dir.filePath("r.csv");
    QFETCH(QString, sequence);
    const CliRun run = runCli(backend, {"selftest", "--timeout-ms", "5000", "--sequence", sequence,
                                        "--json", json, "--junit", junit, "--csv", csv});
    catalogs.reset();
    QTEST(run.status, "status");
    QFETCH(QStringList, summary);
    QCOMPARE(run.outLines().mid(0, summary.size()), summary);
    // The latency line, with the language's decimal separator.
    static const QRegularExpression latency(" p99 \\d+[.,]\\d{3} ms");
    QVERIFY2(run.outLines().last().contains(latency), qPrintable(run.out));
    QCOMPARE(run.outLines().last().contains(','), french);
    QCOMPARE(backend.writes(kA).last(), reportWith({})); // every channel off afterwards

    const QJsonObject report = QJsonDocument::fromJson(readFile(json)).object();
    QCOMPARE(report["tool"].toObject()["name"].toString(), "trellane-cli");
    QCOMPARE(report["board"].toObject()["serial"].toString(), "A1");
    QCOMPARE(report["result"].toString(), faulty ? "fail" : "pass");
    QCOMPARE(report["passed"].toInt(), faulty ? 253 : 256);
    QCOMPARE(report["sequence"].toString(), sequence);
    const int steps = report["steps"].toInt();
    QVERIFY2(sequence == "full" ? steps == 516 : steps >= 18 && steps <= 40,
             qPrintable(QString::number(steps)));
    QVERIFY(report["settleAuto"].toBool());
    QVERIFY(report["settleMs"].toDouble() >= 0.05);
    const QJsonArray channels = report["channels"].toArray();
    QCOMPARE(channels.size(), 256);
    QCOMPARE(channels[40].toObject()["status"].toString(), faulty ? "coupled" : "ok");
    QCOMPARE(channels[40].toObject()["coupledWith"].toArray(),
             faulty ? QJsonArray{3} : QJsonArray{});

    QString suite;
    const QList<JUnitCase> cases = readJUnit(readFile(junit), &suite);
    QCOMPARE(suite, "selftest");
    QCOMPARE(cases.size(), 256);
    QCOMPARE(cases[255].name, "channel 255");
    QStringList failures;
    for (const JUnitCase& c : cases) {
        if (!c.failureType.isEmpty())
            failures.append(c.name + '=' + c.failureType);
    }
    const QStringList expectedFailures{"channel 5=stuck-low", "channel 9=stuck-high",
                                       "channel 40=coupled"};
    QCOMPARE(failures, faulty ? expectedFailures : QStringList{});

    const QList<QByteArray> rows = readFile(csv).trimmed().split('\n');
    QCOMPARE(rows.size(), 257);
    QCOMPARE(rows[0], "channel,status,coupled_with,note");
    QCOMPARE(rows[41], faulty ? "40,coupled,3," : "40,ok,,");
}

void TestCliCommands::selftestEnds_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("--keep") << "keep" << 0 << "";
    QTest::newRow("Ctrl-C") << "interrupt" << 130
                            << "trellane-cli: the self-test was stopped before it completed";
    QTest::newRow("Ctrl-C with --keep")
        << "interrupt-keep" << 130 << "the self-test was stopped before it completed";
    QTest::newRow("unplugged") << "unplug" << 3 << "the board was unplugged during the self-test";
    QTest::newRow("report cannot be written")
        << "unwritable" << 2 << "cannot write the report /nonexistent/r.json";
}

// However the self-test ends, the board is left as asked and the exit status says why.
void TestCliCommands::selftestEnds() {
    QFETCH(QString, how);
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    QTemporaryDir dir;
    QStringList arguments{"selftest", "--repeat", "1000", "--json", dir.filePath("r.json")};
    if (how == "keep")
        arguments = QStringList{"selftest", "--keep"};
    if (how == "interrupt-keep")
        arguments.append("--keep");
    if (how == "unwritable")
        arguments = QStringList{"selftest", "--json", "/nonexistent/r.json"};
    const CliRun run = runCli(backend, arguments, [&](CliApplication& cli) {
        if (how.startsWith("interrupt"))
            QTimer::singleShot(200, &cli, [&cli] { cli.interrupt(SIGINT); });
        if (how == "unplug")
            QTimer::singleShot(200, &backend, [&backend] { backend.unplug(kA); });
    });
    QFETCH(QString, stderrHas);
    QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
    QTEST(run.status, "status");

    const QList<QByteArray> writes = backend.writes(kA);
    if (how == "unwritable") {
        QVERIFY(writes.isEmpty()); // refused before the board was touched
        return;
    }
    QVERIFY(writes.size() > 2);
    if (how == "keep")
        QCOMPARE(writes.last(), report(channelPattern(0xAA))); // the last step, not all off
    if (how == "interrupt") {
        QCOMPARE(writes.last(), reportWith({}));
        QVERIFY(writes.size() < 1000 * 516);
        // The partial report is written, and says so.
        const QJsonObject report =
            QJsonDocument::fromJson(readFile(dir.filePath("r.json"))).object();
        QCOMPARE(report["result"].toString(), "fail");
    }
    if (how == "interrupt-keep")
        QVERIFY(writes.last() != reportWith({}) || writes.size() % 516 == 1);
}

void TestCliCommands::selftestReportToStandardOutput() {
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    const CliRun run = runCli(backend, {"selftest", "--csv", "-", "--note", "lot 7, A"});
    QCOMPARE(run.status, 0);
    // The run's note on every row, quoted for its comma.
    QVERIFY2(run.out.startsWith("channel,status,coupled_with,note\n0,ok,,\"lot 7, A\"\n"),
             qPrintable(run.out));
    QCOMPARE(run.outLines().size(), 257);
    QVERIFY2(run.err.startsWith("256/256 channels OK\n"), qPrintable(run.err));
}

void TestCliCommands::latencyRoundTrips() {
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    const CliRun text = runCli(backend, {"latency", "--count", "20"});
    QCOMPARE(text.status, 0);
    const QStringList lines = text.outLines();
    QCOMPARE(lines.value(0), "20 round trips, 0 lost (timeout 100 ms)");
    QVERIFY2(lines.value(1).startsWith("min "), qPrintable(text.out));
    int counted = 0;
    for (const QString& line : lines.mid(2))
        counted += line.section(' ', -1).toInt();
    QCOMPARE(counted, 20);

    // Alternating checkerboards, then every channel off.
    const QList<QByteArray> writes = backend.writes(kA);
    QCOMPARE(writes.size(), 21);
    QCOMPARE(writes[0], report(channelPattern(0x55)));
    QCOMPARE(writes[1], report(channelPattern(0xAA)));
    QCOMPARE(writes[19], report(channelPattern(0xAA)));
    QCOMPARE(writes[20], report(Payload{}));

    const CliRun json = runCli(backend, {"latency", "--count", "9", "--json"});
    QCOMPARE(json.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o["samples"].toInt(), 9);
    QCOMPARE(o["lost"].toInt(), 0);
    QCOMPARE(o["samplesMs"].toArray().size(), 9);
    QVERIFY(o["minMs"].toDouble() > 0);
    QVERIFY(o["minMs"].toDouble() <= o["medianMs"].toDouble());
    QVERIFY(o["medianMs"].toDouble() <= o["p99Ms"].toDouble());
    QVERIFY(o["p99Ms"].toDouble() <= o["maxMs"].toDouble());
}

void TestCliCommands::latencyCountsLostAcknowledgments() {
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    BoardFaults faults;
    faults.dropAcksPercent = 50;
    backend.setBoardFaults(kA, faults);
    const CliRun run =
        runCli(backend, {"latency", "--count", "20", "--timeout-ms", "20", "--json"});
    QCOMPARE(run.status, 1);
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY(o["lost"].toInt() > 0);
    QCOMPARE(o["samples"].toInt() + o["lost"].toInt(), 20);
    QVERIFY2(run.err.contains("did not come within the timeout"), qPrintable(run.err));
}

void TestCliCommands::interruptEndsCleanly_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("watch") << QStringList{"watch"} << 0 << SIGINT;
    QTest::newRow("set waiting") << QStringList{"--timeout-ms", "60000", "set", "1"} << 130
                                 << SIGINT;
    QTest::newRow("get waiting, SIGTERM")
        << QStringList{"--timeout-ms", "60000", "get"} << 143 << SIGTERM;
}

// The real signal goes through the self-pipe into the running command.
void TestCliCommands::interruptEndsCleanly() {
    QFETCH(QStringList, arguments);
    QFETCH(int, signalNumber);
    SimulatedBackend backend;
    setUp(backend, Bench::Silent);
    SignalNotifier notifier;
    QVERIFY(notifier.isActive());
    const CliRun run = runCli(backend, arguments, [&](CliApplication& cli) {
        connect(&notifier, &SignalNotifier::received, &cli, &CliApplication::interrupt);
        QTimer::singleShot(100, [signalNumber] { ::raise(signalNumber); });
    });
    QTEST(run.status, "status");
}

void TestCliCommands::frenchUnderAFrenchLocale_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("helpStart");
    QTest::newRow("C") << "C"
                       << "trellane-cli: unknown command 'frobnicate'\n"
                          "Try 'trellane-cli --help' for more information.\n"
                       << "Usage: trellane-cli";
    QTest::newRow("fr_FR") << "fr_FR.UTF-8"
                           << "trellane-cli: commande inconnue « frobnicate »\n"
                              "Essayez « trellane-cli --help » pour plus d'informations.\n"
                           << "Usage : trellane-cli";
}

// The program itself, as a shell starts it.
void TestCliCommands::frenchUnderAFrenchLocale() {
    QFETCH(QString, lang);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    environment.insert("LANG", lang);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TRELLANE_CLI_PATH, {"frobnicate"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QTEST(QString::fromUtf8(program.readAllStandardError()), "error");

    program.start(TRELLANE_CLI_PATH, {"--help"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QFETCH(QString, helpStart);
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(help.startsWith(helpStart), qPrintable(help));
    QVERIFY(!help.contains(QChar(0x1b)));
}

void TestCliCommands::boardHeldByAnother_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("french");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stderrHas"); // %1: the holder
    const QString refused = "trellane-cli: board in use by %1\n";
    QTest::newRow("set") << QStringList{"set", "--all"} << false << 3 << refused;
    QTest::newRow("set, French") << QStringList{"set", "--all"} << true << 3
                                 << "trellane-cli: carte utilisée par %1\n";
    QTest::newRow("selftest") << QStringList{"selftest"} << false << 3 << refused;
    QTest::newRow("latency") << QStringList{"latency", "--count", "3"} << false << 3 << refused;
    // Reading goes on beside the holder.
    QTest::newRow("get") << QStringList{"get", "--timeout-ms", "30"} << false << 1
                         << "no acknowledgment within 30 ms";
    QTest::newRow("list") << QStringList{"list"} << false << 0 << "";
}

// Another program holds the board's lock: the writing commands leave the board alone.
void TestCliCommands::boardHeldByAnother() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, french);
    QFETCH(QString, stderrHas);
    QTemporaryDir dir;
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(dir.path()));
    SimulatedBackend backend;
    setUp(backend, Bench::OneBoard);
    BoardLock holder;
    QCOMPARE(holder.tryLock(kA), BoardLock::Result::Taken);
    auto catalogs = std::make_unique<QObject>();
    if (french)
        QVERIFY(CliLanguage::installFrench(catalogs.get(), kCliCatalogs));
    const CliRun run = runCli(backend, arguments);
    catalogs.reset();
    qunsetenv("TRELLANE_LOCK_DIR");
    const QString holderText = QStringLiteral("tst_clicommands (pid %1)").arg(getpid());
    const QString expected = stderrHas.contains("%1") ? stderrHas.arg(holderText) : stderrHas;
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    QTEST(run.status, "status");
    if (run.status == ExitCode::Ok)
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(backend.writes(kA), QList<QByteArray>());
    QCOMPARE(backend.openHandles(kA), 0);

    // Once the holder lets go, the same command writes.
    if (run.status == ExitCode::NoBoard) {
        holder.unlock();
        qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(dir.path()));
        const CliRun again = runCli(backend, arguments);
        qunsetenv("TRELLANE_LOCK_DIR");
        QVERIFY2(!again.err.contains("board in use"), qPrintable(again.err));
        QVERIFY(!backend.writes(kA).isEmpty());
    }
}

void TestCliCommands::selftestRecords_data() {
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<QStringList>("options"); // %1: a scratch folder
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("default store") << false << QStringList{} << true << "";
    QTest::newRow("a store file, a note")
        << true << QStringList{"--store", "%1/lab.sqlite", "--note", "lot 48, «OF-7»"} << true
        << "";
    QTest::newRow("--no-store") << false << QStringList{"--no-store"} << false << "";
    QTest::newRow("folder cannot be made")
        << false << QStringList{"--store", "%1/plain-file/results.sqlite"} << false
        << "cannot create the folder %1/plain-file";
    QTest::newRow("damaged store, faulty board")
        << true << QStringList{"--store", "%1/plain-file"} << false
        << "%1/plain-file is not an SQLite file, or it is damaged";
    QTest::newRow("not a store address") << false << QStringList{"--store", "mysql://lab@db/x"}
                                         << false << "'mysql://lab@db/x' is neither a file";
}

// However the store fares, the run keeps its summary, reports and exit status; the JSON report
// says whether it was recorded, and a recorded run reads back through history.
void TestCliCommands::selftestRecords() {
    QFETCH(bool, faulty);
    QFETCH(QStringList, options);
    QFETCH(bool, recorded);
    QFETCH(QString, errorHas);
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a store\n");
    plain.close();
    for (QString& option : options)
        option.replace("%1", dir.path());
    errorHas.replace("%1", dir.path());
    const QString defaultStore = m_home.filePath("data/trellane/results.sqlite");
    QFile::remove(defaultStore);

    SimulatedBackend backend;
    setUp(backend, faulty ? Bench::StuckLow5 : Bench::OneBoard);
    const QString json = dir.filePath("r.json");
    const CliRun run = runCli(backend, QStringList{"selftest", "--sequence", "short", "--json",
                                                   json, "--csv", dir.filePath("r.csv")} +
                                           options);
    QCOMPARE(run.status, faulty ? 1 : 0);
    QCOMPARE(run.outLines().first(), faulty ? "255/256 channels OK" : "256/256 channels OK");
    QVERIFY(QFile::exists(dir.filePath("r.csv")));
    const QJsonObject report = QJsonDocument::fromJson(readFile(json)).object();
    QCOMPARE(report["result"].toString(), faulty ? "fail" : "pass");
    QCOMPARE(report["recorded"].toBool(), recorded);
    QCOMPARE(readFile(dir.filePath("plain-file")), "not a store\n"); // never overwritten
    if (!recorded) {
        QVERIFY(!report.contains("runId"));
        if (errorHas.isEmpty()) { // not asked: nothing said, nothing made
            QVERIFY(!report.contains("recordError"));
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
            QVERIFY(!QFile::exists(defaultStore));
        } else {
            QVERIFY2(report["recordError"].toString().contains(errorHas),
                     qPrintable(report["recordError"].toString()));
            QVERIFY2(run.err.contains("trellane-cli: the run was not recorded: " + errorHas),
                     qPrintable(run.err));
        }
        return;
    }
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY(!report.contains("recordError"));
    const CliRun history = runCli(backend, QStringList{"history", "--json"} + options.mid(0, 2));
    QCOMPARE(history.status, 0);
    const QJsonArray runs = QJsonDocument::fromJson(history.out.toUtf8()).array();
    QCOMPARE(runs.size(), 1);
    const QJsonObject stored = runs[0].toObject();
    QCOMPARE(stored["id"].toInteger(), report["runId"].toInteger());
    QCOMPARE(stored["board"].toObject()["serial"].toString(), "A1");
    QCOMPARE(stored["result"].toString(), report["result"].toString());
    QCOMPARE(stored["started"].toString(), report["started"].toString());
    QCOMPARE(stored["sequence"].toString(), "short");
    QCOMPARE(stored["faulty"].toArray().size(), faulty ? 1 : 0);
    QCOMPARE(stored["note"].toString(), options.contains("--note") ? "lot 48, «OF-7»" : "");
    QVERIFY(!stored["operator"].toString().isEmpty());
}

namespace {
// Board A1 tested four days running, channel 17 stuck low from the third; B2 once, between.
void fillHistory(const QString& path) {
    ResultStore store(*StoreLocation::parse(path));
    const QDateTime t0(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    const auto add = [&store](const QString& serial, const QDateTime& started, bool stuck17,
                              const QString& note) {
        SelfTestResult result;
        result.started = started;
        result.finished = started.addSecs(2);
        for (int n = 0; n < PayloadChannels; ++n)
            result.channels[size_t(n)] = {n, ChannelStatus::Ok, {}};
        if (stuck17)
            result.channels[17].status = ChannelStatus::StuckLow;
        result.passed = stuck17 ? 255 : 256;
        result.failed = 256 - result.passed;
        result.latency = LatencyStats::fromSamples({0.08, 0.1, 0.12});
        DeviceEntry board;
        board.serialNumber = serial;
        board.product = "Veltrac\x1b[31m";
        RunRecord run = RunRecord::here(result, board, "trellane-cli", "1.0.0", note, false);
        QVERIFY2(store.record(run), qPrintable(store.errorString()));
    };
    add("A1", t0, false, "lot 1");
    add("A1", t0.addDays(1), false, "");
    add("B2", t0.addDays(1).addSecs(3600), false, "lot, \"2\"");
    add("A1", t0.addDays(2), true, "");
    add("A1", t0.addDays(3), true, "");
}
} // namespace

void TestCliCommands::history_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("french");
    QTest::addColumn<int>("status");
    // The whole output; after "stderr:", what the error stream has (the output before it, if any).
    QTest::addColumn<QString>("out");
    QTest::newRow("every run, newest first")
        << QStringList{} << false << 0
        << "RUN  STARTED (UTC)        BOARD      RESULT  FAULTY  MEDIAN MS  NOTE\n"
           "5    2026-12-04 08:00:00  serial:A1  fail    17      0.100      -\n"
           "4    2026-12-03 08:00:00  serial:A1  fail    17      0.100      -\n"
           "3    2026-12-02 09:00:00  serial:B2  pass    -       0.100      lot, \"2\"\n"
           "2    2026-12-02 08:00:00  serial:A1  pass    -       0.100      -\n"
           "1    2026-12-01 08:00:00  serial:A1  pass    -       0.100      lot 1\n";
    QTest::newRow("one board, since, limit")
        << QStringList{"--device", "serial:A1", "--since", "2026-12-02", "--limit", "2", "--csv"}
        << false << 0
        << "id,started,board,result,end,passed,failed,faulty,median_ms,note\n"
           "5,2026-12-04T08:00:00.000Z,serial:A1,fail,completed,255,1,17,0.100,\n"
           "4,2026-12-03T08:00:00.000Z,serial:A1,fail,completed,255,1,17,0.100,\n";
    QTest::newRow("passes since a time, CSV quoting")
        << QStringList{"--verdict", "pass", "--since", "2026-12-02T08:30:00", "--csv"} << false << 0
        << "id,started,board,result,end,passed,failed,faulty,median_ms,note\n"
           "3,2026-12-02T09:00:00.000Z,serial:B2,pass,completed,256,0,,0.100,\"lot, \"\"2\"\"\"\n";
    QTest::newRow("when a channel started failing")
        << QStringList{"--device", "serial:A1", "--channel", "17"} << false << 0
        << "RUN  STARTED (UTC)        BOARD      CHANNEL 17\n"
           "5    2026-12-04 08:00:00  serial:A1  stuck-low\n"
           "4    2026-12-03 08:00:00  serial:A1  stuck-low\n"
           "2    2026-12-02 08:00:00  serial:A1  ok\n"
           "1    2026-12-01 08:00:00  serial:A1  ok\n"
           "serial:A1: channel 17 failing since 2026-12-03 08:00:00 UTC (run 4)\n";
    QTest::newRow("the same in French")
        << QStringList{"--device", "serial:A1", "--channel", "17", "--limit", "1"} << true << 0
        << "EXÉC.  DÉBUT (UTC)          CARTE      VOIE 17\n"
           "5      2026-12-04 08:00:00  serial:A1  bloquée à 0\n"
           "serial:A1 : voie 17 en défaut depuis le 2026-12-04 08:00:00 UTC (exécution 5)\n";
    QTest::newRow("runs in French: verdict, decimal comma")
        << QStringList{"--limit", "3"} << true << 0
        << "EXÉC.  DÉBUT (UTC)          CARTE      RÉSULTAT  EN DÉFAUT  MÉDIANE MS  NOTE\n"
           "5      2026-12-04 08:00:00  serial:A1  échec     17         0,100       -\n"
           "4      2026-12-03 08:00:00  serial:A1  échec     17         0,100       -\n"
           "3      2026-12-02 09:00:00  serial:B2  réussi    -          0,100       lot, \"2\"\n";
    QTest::newRow("French CSV keeps the report's names")
        << QStringList{"--limit", "1", "--csv"} << true << 0
        << "id,started,board,result,end,passed,failed,faulty,median_ms,note\n"
           "5,2026-12-04T08:00:00.000Z,serial:A1,fail,completed,255,1,17,0.100,\n";
    QTest::newRow("channel, CSV") << QStringList{"--channel", "17", "--limit", "2", "--csv"}
                                  << false << 0
                                  << "id,started,board,channel,status,coupled_with\n"
                                     "5,2026-12-04T08:00:00.000Z,serial:A1,17,stuck-low,\n"
                                     "4,2026-12-03T08:00:00.000Z,serial:A1,17,stuck-low,\n";
    QTest::newRow("summary, product shown plain")
        << QStringList{"--summary"} << false << 0
        << "BOARD      PRODUCT       PASSED  FAILED  LAST RUN (UTC)\n"
           "serial:A1  Veltrac\uFFFD[31m  2       2       2026-12-04 08:00:00\n"
           "serial:B2  Veltrac\uFFFD[31m  1       0       2026-12-02 09:00:00\n";
    QTest::newRow("summary of failures, CSV")
        << QStringList{"--summary", "--verdict", "fail", "--csv"} << false << 0
        << "board,product,passed,failed,last\n"
           "serial:A1,Veltrac\x1b[31m,0,2,2026-12-04T08:00:00.000Z\n";
    // When nothing is listed, why: the board has no run, or the filters left none.
    QTest::newRow("a board without runs")
        << QStringList{"--device", "serial:ZZ"} << false << 0
        << "stderr:trellane-cli: no run of the board serial:ZZ is stored\n";
    QTest::newRow("a board's runs filtered out")
        << QStringList{"--device", "serial:B2", "--verdict", "fail"} << false << 0
        << "stderr:trellane-cli: no stored run of the board serial:B2 matches --verdict\n";
    QTest::newRow("every run filtered out")
        << QStringList{"--since", "2027-01-01", "--summary"} << false << 0
        << "stderr:trellane-cli: no stored run matches --since\n";
    // Reading makes no store: a mistyped one is an error, the default one not made yet is empty.
    QTest::newRow("a store that does not exist")
        << QStringList{"--store", "%1/typo.sqlite"} << false << 3
        << "stderr:trellane-cli: no results store at %1/typo.sqlite\n";
    QTest::newRow("the default store, not made yet")
        << QStringList{"%default"} << false << 0 << "stderr:trellane-cli: no run stored\n";
    QTest::newRow("the default store, not made yet, JSON")
        << QStringList{"%default", "--json"} << false << 0 << "[\n]\n";
    QTest::newRow("bad date") << QStringList{"--since", "yesterday"} << false << 2
                              << "stderr:--since needs a date";
    QTest::newRow("bad channel") << QStringList{"--channel", "256"} << false << 2
                                 << "stderr:--channel needs a channel from 0 to 255";
    QTest::newRow("damaged store") << QStringList{"--store", "%1/plain-file"} << false << 3
                                   << "stderr:is not an SQLite file, or it is damaged";
}

void TestCliCommands::history() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, french);
    QFETCH(QString, out);
    QTemporaryDir dir;
    fillHistory(dir.filePath("lab.sqlite"));
    QFile plain(dir.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write(QByteArray(200, 'x'));
    plain.close();
    for (QString& argument : arguments)
        argument.replace("%1", dir.path());
    out.replace("%1", dir.path());
    // %default: the default store, under a data folder of this row's own.
    const bool defaultStore = arguments.removeAll("%default") > 0;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (defaultStore)
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    else if (!arguments.contains("--store"))
        arguments << "--store" << dir.filePath("lab.sqlite");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    auto catalogs = std::make_unique<QObject>();
    if (french)
        QVERIFY(CliLanguage::installFrench(catalogs.get(), kCliCatalogs));
    SimulatedBackend backend;
    const CliRun run = runCli(backend, QStringList{"history"} + arguments);
    catalogs.reset();
    QTEST(run.status, "status");
    // Nothing but the store that was filled and the plain file: no store made by reading.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"lab.sqlite", "plain-file"}));
    const qsizetype split = out.indexOf("stderr:");
    if (split >= 0) {
        QVERIFY2(run.err.contains(out.mid(split + 7)), qPrintable(run.err));
        if (split > 0)
            QCOMPARE(run.out, out.left(split));
        return;
    }
    QCOMPARE(run.out, out);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
}

namespace {
const QString kB = QStringLiteral("sim:b");
const QString kC = QStringLiteral("sim:c");

// Three boards; C3 has channel 17 stuck low and 41 following 40.
void setUpStation(SimulatedBackend& backend, int cAckDelayMs) {
    backend.plug(benchKeyboard());
    backend.plug(benchBoard("a", "A1"));
    backend.plug(benchBoard("b", "B2"));
    backend.plug(benchBoard("c", "C3"));
    BoardFaults faults;
    faults.stuckLow = {17};
    faults.couples = {{40, 41}};
    faults.ackDelayMs = cAckDelayMs;
    backend.setBoardFaults(kC, faults);
}
} // namespace

void TestCliCommands::severalBoards_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("verdicts"); // NAME=pass|fail|untested, in the boards' order
    QTest::addColumn<QString>("errorHas");     // %1: this process's pid
    QTest::newRow("--all, one faulty")
        << QStringList{"--all"} << "" << 1 << QStringList{"A1=pass", "B2=pass", "C3=fail"} << "";
    QTest::newRow("--device twice, the third board untouched")
        << QStringList{"--device", "serial:C3", "--device", "port:pci-0000:00:14.0-usb-0:a:1.0"}
        << "" << 1 << QStringList{"C3=fail", "A1=pass"} << "";
    QTest::newRow("one board held by another program")
        << QStringList{"--all"} << "hold b" << 3 << QStringList{"A1=pass", "B2=untested", "C3=fail"}
        << "trellane-cli: B2: board in use by tst_clicommands (pid %1)\n";
    QTest::newRow("one board unplugged mid-test")
        << QStringList{"--all"} << "unplug c" << 3 << QStringList{"A1=pass", "B2=pass", "C3=fail"}
        << "trellane-cli: C3: the board was unplugged during the self-test\n";
    QTest::newRow("Ctrl-C stops every board")
        << QStringList{"--all", "--sequence", "full", "--repeat", "1000"} << "interrupt" << 130
        << QStringList{"A1=fail", "B2=fail", "C3=fail"}
        << "trellane-cli: B2: the self-test was stopped before it completed\n";
    QTest::newRow("a --device that finds no board")
        << QStringList{"--device", "serial:A1", "--device", "serial:ZZ"} << "" << 3
        << QStringList{"A1=pass", "serial:ZZ=untested"}
        << "trellane-cli: serial:ZZ: no board matches --device serial:ZZ";
}

// Every chosen board tested side by side: a summary led by each board's name, the table, one
// report entry per board, one run per board in the store with its own note, and the exit
// status that 3 > 1 > 0 ranks.
void TestCliCommands::severalBoards() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, action);
    QFETCH(QStringList, verdicts);
    QFETCH(QString, errorHas);
    QTemporaryDir dir;
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(dir.filePath("locks")));
    QVERIFY(QDir().mkpath(dir.filePath("locks")));
    const auto unset = qScopeGuard([] { qunsetenv("TRELLANE_LOCK_DIR"); });
    SimulatedBackend backend;
    // Unplugged mid-test: C3 answers slowly, so the others end first and C3 is still running.
    setUpStation(backend, action == "unplug c" ? 40 : 0);
    BoardLock holder;
    if (action == "hold b")
        QCOMPARE(holder.tryLock(kB), BoardLock::Result::Taken);
    const QString store = dir.filePath("lab.sqlite");
    const QString reports = dir.filePath("reports");
    const CliRun run =
        runCli(backend,
               QStringList{"selftest", "--sequence", "short", "--timeout-ms", "5000", "--store",
                           store, "--json", dir.filePath("r.json"), "--junit",
                           dir.filePath("r.xml"), "--csv", dir.filePath("r.csv"), "--output-dir",
                           reports, "--note", "lot 9", "--note-for", "serial:A1=SN 0042"} +
                   arguments,
               [&](CliApplication& cli) {
                   if (action == "unplug c")
                       QTimer::singleShot(300, &backend, [&backend] { backend.unplug(kC); });
                   if (action == "interrupt")
                       QTimer::singleShot(300, &cli, [&cli] { cli.interrupt(SIGINT); });
               });
    QTEST(run.status, "status");
    if (!errorHas.isEmpty())
        QVERIFY2(run.err.contains(errorHas.replace("%1", QString::number(getpid()))),
                 qPrintable(run.err));
    else
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));

    QStringList names, tested;
    for (const QString& verdict : verdicts) {
        names.append(verdict.section('=', 0, 0));
        if (!verdict.endsWith("=untested"))
            tested.append(names.last());
    }
    // The faulty board's diagnosis, led by its name.
    if (tested.contains("C3") && action.isEmpty()) {
        QVERIFY2(run.out.contains("C3: 254/256 channels OK\nC3: channel 17: stuck-low\n"
                                  "C3: channel 41: coupled (follows 40)\n"),
                 qPrintable(run.out));
    }
    // The table closes the output: a heading, then each board in the order chosen.
    const QStringList lines = run.outLines();
    const qsizetype heading =
        lines.indexOf(QRegularExpression("^BOARD +VERDICT +FAULTY CHANNELS.*"));
    QVERIFY2(heading >= 0 && lines.size() - heading - 1 == verdicts.size(), qPrintable(run.out));
    for (qsizetype i = 0; i < verdicts.size(); ++i) {
        const QStringList cells = lines[heading + 1 + i].split(QRegularExpression(" {2,}"));
        const QString verdict = verdicts[i].section('=', 1);
        QCOMPARE(cells.value(0), names[i]);
        QCOMPARE(cells.value(1), verdict == "untested" ? "not tested" : verdict);
        if (names[i] == "C3" && action.isEmpty())
            QCOMPARE(cells.value(2), "17,41");
        if (verdict == "untested" || (action == "unplug c" && names[i] == "C3"))
            QVERIFY2(cells.size() == 5 && cells[4] != "-", qPrintable(lines[heading + 1 + i]));
    }

    // The JSON array: today's object per board, in order, plus its name and end.
    const QJsonArray array = QJsonDocument::fromJson(readFile(dir.filePath("r.json"))).array();
    QCOMPARE(array.size(), verdicts.size());
    QDateTime lastStart, firstEnd;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array[i].toObject();
        QCOMPARE(object["name"].toString(), names[i]);
        QCOMPARE(object["result"].toString(), verdicts[i].section('=', 1));
        QCOMPARE(object["note"].toString(), names[i] == "A1" ? "SN 0042" : "lot 9");
        if (!tested.contains(names[i])) {
            QVERIFY(!object["error"].toString().isEmpty());
            continue;
        }
        QCOMPARE(object["board"].toObject()["serial"].toString(), names[i]);
        QCOMPARE(object["recorded"].toBool(), true);
        QCOMPARE(object["end"].toString(), action == "interrupt" ? "stopped"
                                           : action == "unplug c" && names[i] == "C3"
                                               ? "unplugged"
                                               : "completed");
        const QDateTime started = QDateTime::fromString(object["started"].toString(), Qt::ISODate);
        const QDateTime finished =
            QDateTime::fromString(object["finished"].toString(), Qt::ISODate);
        lastStart = lastStart.isValid() ? std::max(lastStart, started) : started;
        firstEnd = firstEnd.isValid() ? std::min(firstEnd, finished) : finished;
        // One file per board in --output-dir, the same object.
        QCOMPARE(QJsonDocument::fromJson(readFile(reports + "/" + names[i] + ".json")).object(),
                 object);
        if (names[i] == "C3" && action.isEmpty()) {
            const QJsonArray channels = object["channels"].toArray();
            QCOMPARE(channels[17].toObject()["status"].toString(), "stuck-low");
            QCOMPARE(channels[41].toObject()["coupledWith"].toArray(), QJsonArray{40});
        }
    }
    // Side by side: every board had started before the first one finished.
    if (tested.size() > 1)
        QVERIFY2(lastStart <= firstEnd, qPrintable(lastStart.toString(Qt::ISODateWithMs) + " > " +
                                                   firstEnd.toString(Qt::ISODateWithMs)));

    // JUnit: one suite per board; CSV: a board column, one row for an untested board.
    QXmlStreamReader xml(readFile(dir.filePath("r.xml")));
    QStringList suites;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"testsuite")
            suites.append(xml.attributes().value("name").toString());
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QStringList expectedSuites;
    for (const QString& name : names)
        expectedSuites.append("selftest." + name);
    QCOMPARE(suites, expectedSuites);
    const QList<QByteArray> rows = readFile(dir.filePath("r.csv")).trimmed().split('\n');
    QCOMPARE(rows[0], "board,channel,status,coupled_with,note");
    QCOMPARE(rows.size(), 1 + tested.size() * 256 + (verdicts.size() - tested.size()));
    if (action.isEmpty() && tested.contains("C3"))
        QVERIFY(rows.contains("C3,41,coupled,40,lot 9"));
    if (action == "hold b") {
        QVERIFY(rows.contains("B2,,busy,,lot 9"));
        QCOMPARE(backend.writes(kB), QList<QByteArray>()); // never written
    }
    if (arguments.contains("serial:C3"))
        QCOMPARE(backend.writes(kB), QList<QByteArray>());
    if (action == "interrupt") { // every board given its image back
        for (const QString& board : {kA, kB, kC})
            QCOMPARE(backend.writes(board).last(), reportWith({}));
    }

    // One run per tested board in the store, each with its own board and note.
    const CliRun history = runCli(backend, {"history", "--json", "--store", store});
    QMap<QString, QString> stored;
    for (const QJsonValue run : QJsonDocument::fromJson(history.out.toUtf8()).array()) {
        const QJsonObject object = run.toObject();
        const QString serial = object["board"].toObject()["serial"].toString();
        QVERIFY2(!stored.contains(serial), qPrintable(serial));
        stored[serial] = object["result"].toString() + "/" + object["note"].toString();
    }
    QMap<QString, QString> expected;
    for (const QString& verdict : verdicts) {
        if (!verdict.endsWith("=untested"))
            expected[verdict.section('=', 0, 0)] =
                verdict.section('=', 1) + "/" + (verdict.startsWith("A1") ? "SN 0042" : "lot 9");
    }
    QCOMPARE(stored, expected);
}

void TestCliCommands::severalBoardsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("the same board twice")
        << QStringList{"--device", "sim:a", "--device", "serial:A1"} << 2
        << "trellane-cli: --device sim:a and --device serial:A1 choose the same board\n";
    QTest::newRow("a note for no board")
        << QStringList{"--all", "--note-for", "serial:Z9=x"} << 2
        << "trellane-cli: --note-for serial:Z9 chooses no board tested\n";
    QTest::newRow("a note for no board, one board")
        << QStringList{"--device", "sim:a", "--note-for", "serial:B2=x"} << 2
        << "trellane-cli: --note-for serial:B2 chooses no board tested\n";
    QTest::newRow("output folder is a file") << QStringList{"--all", "--output-dir", "%1/file"} << 2
                                             << "trellane-cli: cannot create the folder %1/file\n";
}

// Refused before any board is written.
void TestCliCommands::severalBoardsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (QString& argument : arguments)
        argument.replace("%1", dir.path());
    SimulatedBackend backend;
    setUpStation(backend, 0);
    const CliRun run = runCli(backend, QStringList{"selftest", "--no-store"} + arguments);
    QTEST(run.status, "status");
    QCOMPARE(run.err, error.replace("%1", dir.path()));
    for (const QString& board : {kA, kB, kC}) {
        QCOMPARE(backend.writes(board), QList<QByteArray>());
        QCOMPARE(backend.openHandles(board), 0);
    }
}

QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_clicommands.moc"
