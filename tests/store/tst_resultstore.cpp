// SPDX-License-Identifier: MIT
// The results store on SQLite: runs recorded and read back however they ended, queries, the
// schema's migrations, the failures that must not cost a run or a file, and many processes
// recording into one file at once.
#include "PgPass.h"
#include "PgServer.h"
#include "ResultStore.h"
#include "StoreConfig.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(RunRecord)

namespace {
const QDateTime kT0 = QDateTime(QDate(2026, 12, 1), QTime(8, 30, 0, 125), Qt::UTC);

RunRecord sampleRun(SelfTestResult::End end, const QString& serial = QStringLiteral("A1")) {
    RunRecord run;
    run.board.path = QStringLiteral("/dev/hidraw3");
    run.board.serialNumber = serial;
    run.board.physicalPort = QStringLiteral("usb-0000:00:14.0-2/input0");
    run.board.product = QStringLiteral("Veltrac 256 E/S");
    run.board.isBoard = true;
    run.station = QStringLiteral("banc-3");
    run.operatorName = QStringLiteral("amelie");
    run.toolName = QStringLiteral("trellane-cli");
    run.toolVersion = QStringLiteral("1.0.0");
    run.note = QStringLiteral("lot 2026-48");
    SelfTestResult& r = run.result;
    r.started = kT0;
    r.finished = kT0.addMSecs(1234);
    r.timeoutMs = 100;
    r.repeat = 1;
    r.steps = 516;
    r.settleMs = 0.125;
    r.settleAuto = true;
    r.end = end;
    const bool reachedAll = end == SelfTestResult::End::Completed;
    for (int n = 0; n < PayloadChannels; ++n) {
        r.channels[size_t(n)] = {
            n, reachedAll || n < 100 ? ChannelStatus::Ok : ChannelStatus::Untested, {}};
    }
    r.passed = reachedAll ? PayloadChannels : 100;
    r.failed = PayloadChannels - r.passed;
    r.latency.samples = r.steps;
    r.latency.minMs = 0.061;
    r.latency.medianMs = 0.082;
    r.latency.p99Ms = 0.25;
    r.latency.maxMs = 1.5;
    if (end == SelfTestResult::End::WriteFailed)
        r.writeError = HidError::fromSystem(5);
    return run;
}

RunRecord faultyRun() {
    RunRecord run = sampleRun(SelfTestResult::End::Completed);
    ChannelResults& c = run.result.channels;
    c[5].status = ChannelStatus::StuckLow;
    c[9].status = ChannelStatus::StuckHigh;
    c[40] = {40, ChannelStatus::Coupled, {3, 64}};
    c[255].status = ChannelStatus::NoAck;
    run.result.passed = PayloadChannels - 4;
    run.result.failed = 4;
    return run;
}

// Every field, so that a comparison names the one that differs.
QString describe(const RunRecord& run) {
    const SelfTestResult& r = run.result;
    QStringList channels;
    for (const ChannelResult& c : r.channels) {
        QStringList with;
        for (int n : c.coupledWith)
            with << QString::number(n);
        channels
            << QStringLiteral("%1=%2[%3]").arg(c.channel).arg(int(c.status)).arg(with.join(','));
    }
    return QStringList{run.board.path,
                       run.board.serialNumber,
                       run.board.physicalPort,
                       run.board.product,
                       run.station,
                       run.operatorName,
                       run.toolName,
                       run.toolVersion,
                       run.note,
                       r.started.toUTC().toString(Qt::ISODateWithMs),
                       r.finished.toUTC().toString(Qt::ISODateWithMs),
                       QString::number(r.timeoutMs),
                       QString::number(r.repeat),
                       QString::number(int(r.sequence)),
                       QString::number(r.steps),
                       QString::number(r.settleMs),
                       QString::number(r.settleAuto),
                       QString::number(int(r.end)),
                       QString::number(r.writeError.code()),
                       QString::number(r.pass()),
                       QString::number(r.passed),
                       QString::number(r.failed),
                       QString::number(r.latency.samples),
                       QString::number(r.latency.minMs),
                       QString::number(r.latency.medianMs),
                       QString::number(r.latency.p99Ms),
                       QString::number(r.latency.maxMs),
                       channels.join(' ')}
        .join('\n');
}

// Each case on SQLite and on PostgreSQL.
void addRunCases() {
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<RunRecord>("run");
    QList<std::pair<QString, RunRecord>> cases{
        {"completed, pass", sampleRun(SelfTestResult::End::Completed)},
        {"completed, faulty channels", faultyRun()},
        {"stopped", sampleRun(SelfTestResult::End::Stopped)},
        {"board lost", sampleRun(SelfTestResult::End::Unplugged)},
        {"write failed", sampleRun(SelfTestResult::End::WriteFailed)}};
    RunRecord shortRun = sampleRun(SelfTestResult::End::Completed);
    shortRun.result.sequence = SelfTestSequence::Short;
    shortRun.result.steps = 18;
    shortRun.result.settleAuto = false;
    shortRun.result.repeat = 3;
    cases.append({"short sequence, chosen settle time", shortRun});
    RunRecord bare = sampleRun(SelfTestResult::End::Completed, QString());
    bare.board.physicalPort.clear();
    bare.board.product.clear();
    bare.operatorName.clear();
    bare.note.clear();
    bare.result.latency = {};
    cases.append({"no serial, port, product, operator, note or latency", bare});
    // Text from the board and the user is data, quotes, SQL and control characters included.
    RunRecord hostile = faultyRun();
    hostile.board.product = QStringLiteral("x'); DROP TABLE runs; --");
    hostile.board.serialNumber = QStringLiteral("S\"1'; DELETE FROM runs;\x1b[2J");
    hostile.note = QStringLiteral("Lot «été» ⚠\nline two\t'?'");
    cases.append({"board and note text with SQL, quotes and escapes", hostile});
    for (const bool postgres : {false, true}) {
        for (const auto& [name, run] : cases)
            QTest::addRow("%s: %s", postgres ? "postgresql" : "sqlite", qPrintable(name))
                << postgres << run;
    }
}

// The process runs as nobody when started as root, so that file permissions hold; what it
// keeps using is handed to nobody first.
void dropRoot(const QStringList& handOver) {
    if (::geteuid() != 0)
        return;
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    for (const QString& path : handOver) {
        if (::chown(QFile::encodeName(path).constData(), nobody, nogroup) != 0)
            qFatal("cannot give %s to nobody", qPrintable(path));
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
        qFatal("cannot run as nobody");
    // Leak checking reads this process's memory from a helper: keep it allowed.
    ::prctl(PR_SET_DUMPABLE, 1);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first version's schema as it was written: an old user's file.
void writeVersion1(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
    QVERIFY(q.exec("INSERT INTO schema_version VALUES (1)"));
    QVERIFY(q.exec(
        "CREATE TABLE runs (id INTEGER PRIMARY KEY, board_key TEXT NOT NULL, board_serial TEXT "
        "NOT NULL, board_port TEXT NOT NULL, board_path TEXT NOT NULL, board_product TEXT NOT "
        "NULL, station TEXT NOT NULL, operator TEXT NOT NULL, tool_name TEXT NOT NULL, "
        "tool_version TEXT NOT NULL, sequence TEXT NOT NULL, timeout_ms INTEGER NOT NULL, "
        "repeat_count INTEGER NOT NULL, steps INTEGER NOT NULL, settle_ms DOUBLE PRECISION NOT "
        "NULL, settle_auto INTEGER NOT NULL, started_ms BIGINT NOT NULL, finished_ms BIGINT NOT "
        "NULL, end_kind TEXT NOT NULL, write_error INTEGER NOT NULL, verdict TEXT NOT NULL, "
        "passed INTEGER NOT NULL, failed INTEGER NOT NULL, latency_samples INTEGER NOT NULL, "
        "latency_min_ms DOUBLE PRECISION NOT NULL, latency_median_ms DOUBLE PRECISION NOT NULL, "
        "latency_p99_ms DOUBLE PRECISION NOT NULL, latency_max_ms DOUBLE PRECISION NOT NULL, "
        "channel_status TEXT NOT NULL, coupled TEXT NOT NULL, note TEXT NOT NULL)"));
    QVERIFY(q.exec(
        "INSERT INTO runs VALUES (7, 'serial:OLD', 'OLD', '', '/dev/hidraw0', 'Veltrac', 'banc', "
        "'', 'trellane', '0.9', 'full', 100, 1, 516, 0.1, 1, 1764576000000, 1764576001000, "
        "'completed', 0, 'fail', 255, 1, 516, 0.05, 0.08, 0.2, 0.9, '" +
        QString(5, 'o') + 'l' + QString(250, 'o') + "', '', 'old lot')"));
    q.finish();
    db.close();
    db = {};
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));
}
} // namespace

class TestResultStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordedAndReadBack_data();
    void recordedAndReadBack();
    void queries_data();
    void queries();
    void hereNamesStationAndOperatorWhenAllowed();
    void rowsWrittenByOthers_data();
    void rowsWrittenByOthers();
    void migratesFromEveryEarlierVersion_data();
    void migratesFromEveryEarlierVersion();
    void failuresLeaveTheFile_data();
    void failuresLeaveTheFile();
    void locationsAndPasswords_data();
    void locationsAndPasswords();
    void pgpassLookup();
    void eightProcessesRecordEveryRun();
    void postgresFailures();

private:
    // A new, empty store; nothing, after QSKIP or QFAIL, without a PostgreSQL server.
    std::unique_ptr<ResultStore> freshStore(bool postgres);

    std::unique_ptr<PgServer> m_pg;
    QString m_pgProblem;                // why m_pg is missing
    std::optional<QTemporaryDir> m_dir; // nobody's, when the test starts as root
    QString m_writer;
    int m_files = 0;
    QString newFile() {
        return m_dir->filePath(QStringLiteral("s%1/results.sqlite").arg(++m_files));
    }
};

void TestResultStore::initTestCase() {
    // The writer is copied beside the test's files: the build folder may be closed to nobody.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_writer = m_dir->filePath("store_writer");
    QVERIFY(QFile::copy(QStringLiteral(STORE_WRITER_PATH), m_writer));
    dropRoot({m_dir->path(), m_writer});
    QVERIFY(QDir::setCurrent(m_dir->path()));
    if (PgServer::binaries().isEmpty()) {
        m_pgProblem = QStringLiteral("PostgreSQL's server is not installed (Debian: postgresql)");
        return;
    }
    m_pg = std::make_unique<PgServer>();
    m_pgProblem = m_pg->init();
    if (!m_pgProblem.isEmpty())
        m_pg.reset();
}

std::unique_ptr<ResultStore> TestResultStore::freshStore(bool postgres) {
    if (!postgres)
        return std::make_unique<ResultStore>(*StoreLocation::parse(newFile()));
    if (!m_pg) {
        // Skipped only where the server is not installed; installed, it must run.
        if (PgServer::binaries().isEmpty())
            QTest::qSkip(qPrintable(m_pgProblem), __FILE__, __LINE__);
        else
            QTest::qFail(qPrintable(m_pgProblem), __FILE__, __LINE__);
        return nullptr;
    }
    QString error;
    const auto location = m_pg->emptyDatabase(&error);
    if (!location) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return nullptr;
    }
    return std::make_unique<ResultStore>(*location, m_pg->passFile());
}

void TestResultStore::recordedAndReadBack_data() {
    addRunCases();
}

// Recorded in one store, read back through another, as a later process would.
void TestResultStore::recordedAndReadBack() {
    QFETCH(bool, postgres);
    QFETCH(RunRecord, run);
    auto store = freshStore(postgres);
    if (!store)
        return;
    QVERIFY2(store->record(run), qPrintable(store->errorString()));
    QVERIFY(run.id > 0);
    const StoreLocation location = store->location();
    store.reset();
    ResultStore again(location, postgres ? m_pg->passFile() : QString());
    const auto found = again.run(run.id);
    QVERIFY2(found, qPrintable(again.errorString()));
    QCOMPARE(describe(*found), describe(run));
    const auto listed = again.runs({});
    QVERIFY(listed);
    QCOMPARE(listed->size(), 1);
    QCOMPARE(describe(listed->first()), describe(run));
}

// Filters, newest first, and the tally per board.
void TestResultStore::queries_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestResultStore::queries() {
    QFETCH(bool, postgres);
    const auto fresh = freshStore(postgres);
    if (!fresh)
        return;
    ResultStore& store = *fresh;
    // Board A: pass, fail, pass an hour apart; B (no serial: its port) one failure in between.
    const QList<std::pair<RunRecord, int>> plan{
        {sampleRun(SelfTestResult::End::Completed), 0},
        {faultyRun(), 1},
        {sampleRun(SelfTestResult::End::Stopped, QString()), 2},
        {sampleRun(SelfTestResult::End::Completed), 3}};
    QList<qint64> ids;
    for (auto [run, hour] : plan) {
        run.result.started = kT0.addSecs(3600 * hour);
        if (run.board.serialNumber.isEmpty())
            run.board.physicalPort = QStringLiteral("usb-1-4");
        QVERIFY2(store.record(run), qPrintable(store.errorString()));
        ids << run.id;
    }
    const auto idsOf = [&store](const RunQuery& query) {
        QList<qint64> found;
        const QList<RunRecord> runs = store.runs(query).value();
        for (const RunRecord& run : runs)
            found << run.id;
        return found;
    };
    QCOMPARE(idsOf({}), (QList<qint64>{ids[3], ids[2], ids[1], ids[0]}));
    QCOMPARE(idsOf({QStringLiteral("serial:A1"), {}, {}, 0}),
             (QList<qint64>{ids[3], ids[1], ids[0]}));
    QCOMPARE(idsOf({QStringLiteral("port:usb-1-4"), {}, {}, 0}), QList<qint64>{ids[2]});
    QCOMPARE(idsOf({QStringLiteral("/dev/hidraw3"), {}, {}, 2}), (QList<qint64>{ids[3], ids[2]}));
    QCOMPARE(idsOf({QStringLiteral("serial:Z"), {}, {}, 0}), QList<qint64>{});
    QCOMPARE(idsOf({{}, kT0.addSecs(3600), {}, 0}), (QList<qint64>{ids[3], ids[2], ids[1]}));
    QCOMPARE(idsOf({{}, {}, false, 0}), (QList<qint64>{ids[2], ids[1]}));
    QCOMPARE(idsOf({{}, {}, true, 1}), QList<qint64>{ids[3]});

    const auto tally = store.tally({});
    QVERIFY(tally);
    QCOMPARE(tally->size(), 2);
    QCOMPARE(tally->at(0).boardKey, "serial:A1");
    QCOMPARE(tally->at(0).passed, 2);
    QCOMPARE(tally->at(0).failed, 1);
    QCOMPARE(tally->at(0).last, kT0.addSecs(3 * 3600));
    QCOMPARE(tally->at(1).boardKey, "port:usb-1-4");
    QCOMPARE(tally->at(1).passed, 0);
    QCOMPARE(tally->at(1).failed, 1);
    QCOMPARE(store.tally({{}, {}, true, 0})->size(), 1);
}

// A row another program wrote (or a damaged one) is read as a run of ours: each coupling a
// channel, ascending and once, as the reports and the history expect.
void TestResultStore::rowsWrittenByOthers_data() {
    QTest::addColumn<QString>("coupled");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("with");
    QTest::newRow("unordered, twice") << "40:41 3 41;40:2" << 40 << QList<int>{2, 3, 41};
    QTest::newRow("past 255 and not numbers") << "300:1;5:-1 999 7;x:y;5" << 5 << QList<int>{7};
    QTest::newRow("ours") << "9:8 10" << 9 << QList<int>{8, 10};
}

void TestResultStore::rowsWrittenByOthers() {
    QFETCH(QString, coupled);
    QFETCH(int, channel);
    QFETCH(QList<int>, with);
    const QString path = newFile();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    qint64 id = 0;
    {
        ResultStore store(*StoreLocation::parse(path));
        RunRecord run = faultyRun();
        QVERIFY(store.record(run));
        id = run.id;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.prepare("UPDATE runs SET coupled = ?"));
        q.addBindValue(coupled);
        QVERIFY(q.exec());
    }
    QSqlDatabase::removeDatabase("other");
    ResultStore store(*StoreLocation::parse(path));
    const std::optional<RunRecord> run = store.run(id);
    QVERIFY2(run, qPrintable(store.errorString()));
    QCOMPARE(run->result.channels[size_t(channel)].coupledWith, with);
    for (const ChannelResult& c : run->result.channels) {
        for (int other : c.coupledWith)
            QVERIFY(other >= 0 && other < PayloadChannels);
    }
}

void TestResultStore::hereNamesStationAndOperatorWhenAllowed() {
    SelfTestResult result = sampleRun(SelfTestResult::End::Completed).result;
    result.latency.samplesMs = {0.1, 0.2};
    DeviceEntry board;
    board.path = QStringLiteral("/dev/hidraw1");
    const RunRecord named = RunRecord::here(result, board, "t", "1", "n", true);
    QVERIFY(!named.station.isEmpty());
    QVERIFY(!named.operatorName.isEmpty());
    QVERIFY(named.result.latency.samplesMs.isEmpty()); // figures kept, samples not
    QCOMPARE(named.boardKey(), "/dev/hidraw1");
    QVERIFY(RunRecord::here(result, board, "t", "1", "n", false).operatorName.isEmpty());

    // The configuration's key turns it off; the service's default is off.
    const QString conf = m_dir->filePath("trellane.conf");
    QVERIFY(StoreConfig::load(conf).recordOperator);
    QVERIFY(!StoreConfig::load(conf, false).recordOperator);
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("store=postgresql://lab@db.example:5433/bench\nrecordOperator=false\n");
    file.close();
    const StoreConfig config = StoreConfig::load(conf);
    QVERIFY(!config.recordOperator);
    QCOMPARE(config.store, "postgresql://lab@db.example:5433/bench");
}

void TestResultStore::migratesFromEveryEarlierVersion_data() {
    QTest::addColumn<int>("from");
    for (int version = 0; version < ResultStore::SchemaVersion; ++version)
        QTest::addRow("from %d", version) << version;
}

// Every earlier file opens at the current version, its runs intact and new ones recorded.
void TestResultStore::migratesFromEveryEarlierVersion() {
    QFETCH(int, from);
    const QString path = newFile();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (from == 0)
        QVERIFY(QFile(path).open(QIODevice::WriteOnly)); // an empty file is an empty store
    if (from == 1)
        writeVersion1(path);
    ResultStore store(*StoreLocation::parse(path));
    QVERIFY2(store.open(), qPrintable(store.errorString()));
    QCOMPARE(store.schemaVersion(), ResultStore::SchemaVersion);
    RunRecord run = faultyRun();
    QVERIFY2(store.record(run), qPrintable(store.errorString()));
    const auto runs = store.runs({});
    QCOMPARE(runs->size(), from >= 1 ? 2 : 1);
    if (from >= 1) {
        const RunRecord& old = runs->last();
        QCOMPARE(old.id, 7);
        QCOMPARE(old.board.serialNumber, "OLD");
        QCOMPARE(old.note, "old lot");
        QCOMPARE(old.result.channels[5].status, ChannelStatus::StuckLow);
        QCOMPARE(old.result.failed, 1);
    }
    QVERIFY(run.id > 7 || from == 0);
}

void TestResultStore::failuresLeaveTheFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("read-only file") << "readonly"
                                    << "readonly database";
    QTest::newRow("not an SQLite file") << "garbage"
                                        << "is not an SQLite file, or it is damaged";
    QTest::newRow("damaged pages") << "damaged"
                                   << "is damaged";
    QTest::newRow("folder without write permission") << "folder"
                                                     << "cannot open the store";
    QTest::newRow("schema of a newer version") << "newer"
                                               << "made by a newer Trellane";
    QTest::newRow("a folder where the file should be") << "directory"
                                                       << "is not a file";
}

// Each failure says what and names the file; the file is left exactly as it was.
void TestResultStore::failuresLeaveTheFile() {
    QFETCH(QString, kind);
    const QString path = newFile();
    const QString folder = QFileInfo(path).path();
    QVERIFY(QDir().mkpath(folder));
    if (kind == "readonly" || kind == "damaged" || kind == "newer") {
        ResultStore store(*StoreLocation::parse(path));
        for (int i = 0; i < 200; ++i) {
            RunRecord run = faultyRun();
            QVERIFY(store.record(run));
        }
        if (kind == "newer") {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("UPDATE schema_version SET version = 99"));
            db.close();
        }
    }
    { // Writes of the store above are all in the main file once it is closed.
        QSqlDatabase::removeDatabase("newer");
    }
    if (kind == "readonly")
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    if (kind == "garbage") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("lot 48: 12 boards\n").repeated(300));
    }
    if (kind == "damaged") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8 * 4096);
        file.seek(4096 * 3); // past the header, into the tables' pages
        file.write(QByteArray(3 * 4096, '\x5a'));
    }
    if (kind == "folder")
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (kind == "directory")
        QVERIFY(QDir().mkpath(path));
    const QByteArray before = fileBytes(path);

    ResultStore store(*StoreLocation::parse(path));
    RunRecord run = sampleRun(SelfTestResult::End::Completed);
    QVERIFY(!store.record(run));
    QFETCH(QString, message);
    QVERIFY2(store.errorString().contains(message), qPrintable(store.errorString()));
    QVERIFY2(store.errorString().contains(path), qPrintable(store.errorString()));
    QCOMPARE(fileBytes(path), before);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (kind == "readonly") // still read
        QCOMPARE(store.runs({}).value().size(), 200);
}

void TestResultStore::locationsAndPasswords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // displayName, or the error's start
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty: the default file") << "" << StoreLocation::defaultSqlitePath() << true;
    QTest::newRow("a file") << "/srv/lab/results.db"
                            << "/srv/lab/results.db" << true;
    QTest::newRow("postgresql") << "postgresql://lab@db.example:5433/bench"
                                << "postgresql://lab@db.example:5433/bench" << true;
    QTest::newRow("default port") << "postgres://lab@db/bench"
                                  << "postgresql://lab@db:5432/bench" << true;
    QTest::newRow("a password in the address") << "postgresql://lab:s3cret@db/bench"
                                               << "a password does not belong" << false;
    QTest::newRow("no user") << "postgresql://db/bench"
                             << "give it as" << false;
    QTest::newRow("no database") << "postgresql://lab@db"
                                 << "give it as" << false;
    QTest::newRow("another scheme") << "mysql://lab@db/bench"
                                    << "is neither a file" << false;
}

void TestResultStore::locationsAndPasswords() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QString error;
    const auto location = StoreLocation::parse(text, &error);
    QTEST(location.has_value(), "ok");
    if (location)
        QCOMPARE(location->displayName(), shown);
    else
        QVERIFY2(error.contains(shown) && !error.contains("s3cret"), qPrintable(error));
}

void TestResultStore::pgpassLookup() {
    const QString path = m_dir->filePath("pgpass");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# lab\n"
               "db.example:5433:bench:lab:first\n"
               "db.example:*:bench:lab:second\n"
               "*:*:*:op:with\\:colon\\\\and backslash\n"
               "short:line\n");
    file.close();
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(PgPass::lookup(path, "db.example", 5433, "bench", "lab"), "first");
    QCOMPARE(PgPass::lookup(path, "db.example", 5432, "bench", "lab"), "second");
    QCOMPARE(PgPass::lookup(path, "other", 1, "x", "op"), "with:colon\\and backslash");
    QVERIFY(!PgPass::lookup(path, "other", 1, "x", "lab"));
    QVERIFY(!PgPass::lookup(m_dir->filePath("absent"), "db.example", 5433, "bench", "lab"));
    // Readable by others: ignored, and said.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadOther));
    QString problem;
    QVERIFY(!PgPass::lookup(path, "db.example", 5433, "bench", "lab", &problem));
    QVERIFY2(problem.contains(path) && problem.contains("chmod 600"), qPrintable(problem));
}

// Eight processes of 100 runs each into one new file: every run there, none refused.
void TestResultStore::eightProcessesRecordEveryRun() {
    const QString path = newFile();
    constexpr int kWriters = 8, kRuns = 100;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(m_writer, {path, QStringLiteral("W%1").arg(w), QString::number(kRuns)});
        writers.push_back(std::move(process));
    }
    for (auto& process : writers) {
        QVERIFY(process->waitForFinished(120000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }
    ResultStore store(*StoreLocation::parse(path));
    const auto runs = store.runs({});
    QVERIFY2(runs, qPrintable(store.errorString()));
    QSet<QString> notes;
    for (const RunRecord& run : *runs)
        notes.insert(run.note);
    QCOMPARE(runs->size(), kWriters * kRuns);
    QCOMPARE(notes.size(), kWriters * kRuns);
    for (int w = 0; w < kWriters; ++w)
        QVERIFY(notes.contains(QStringLiteral("W%1-%2").arg(w).arg(kRuns - 1)));
}

// A wrong password is refused without being shown; a server stopped after open() fails the
// record with a reason, and the next record once it is back succeeds.
void TestResultStore::postgresFailures() {
    auto store = freshStore(true);
    if (!store)
        return;
    const StoreLocation location = store->location();
    QVERIFY2(store->open(), qPrintable(store->errorString()));

    const QString wrongPass = m_dir->filePath("wrong-pgpass");
    QFile file(wrongPass);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("*:*:*:*:not-the-password\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ResultStore refused(location, wrongPass);
    RunRecord run = faultyRun();
    QVERIFY(!refused.record(run));
    QVERIFY2(refused.errorString().contains("password authentication failed"),
             qPrintable(refused.errorString()));
    QVERIFY2(refused.errorString().contains(location.displayName()),
             qPrintable(refused.errorString()));
    QVERIFY(!refused.errorString().contains("not-the-password"));
    QVERIFY(!refused.errorString().contains(m_pg->password()));

    QVERIFY(store->record(run));
    m_pg->stop();
    RunRecord lost = sampleRun(SelfTestResult::End::Completed);
    QVERIFY(!store->record(lost));
    QVERIFY2(store->errorString().contains(location.displayName()),
             qPrintable(store->errorString()));
    QCOMPARE(m_pg->start(), QString());
    RunRecord after = sampleRun(SelfTestResult::End::Stopped);
    QVERIFY2(store->record(after), qPrintable(store->errorString()));
    const auto runs = store->runs({});
    QVERIFY(runs);
    QCOMPARE(runs->size(), 2);
}

QTEST_GUILESS_MAIN(TestResultStore)
#include "tst_resultstore.moc"
