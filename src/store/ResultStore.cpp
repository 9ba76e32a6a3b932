// SPDX-License-Identifier: MIT
#include "ResultStore.h"

#include "PgPass.h"
#include "RunRow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>

#include <functional>

namespace {
constexpr QByteArrayView kSqliteHeader{"SQLite format 3\0", 16};
// How long SQLite waits inside one statement for another writer, then how often a whole
// transaction starts again: together well above what 8 processes recording at once take.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyRetries = 40;

// One step per schema version, in order; step n brings version n-1 to n. ID is the primary key
// type of the server.
const QStringList& migrationStep(int version) {
    static const QList<QStringList> steps{
        // 1: the runs, their channels as one letter each (see RunRow.cpp).
        {QStringLiteral("CREATE TABLE runs ("
                        "id ID,"
                        "board_key TEXT NOT NULL,"
                        "board_serial TEXT NOT NULL,"
                        "board_port TEXT NOT NULL,"
                        "board_path TEXT NOT NULL,"
                        "board_product TEXT NOT NULL,"
                        "station TEXT NOT NULL,"
                        "operator TEXT NOT NULL,"
                        "tool_name TEXT NOT NULL,"
                        "tool_version TEXT NOT NULL,"
                        "sequence TEXT NOT NULL,"
                        "timeout_ms INTEGER NOT NULL,"
                        "repeat_count INTEGER NOT NULL,"
                        "steps INTEGER NOT NULL,"
                        "settle_ms DOUBLE PRECISION NOT NULL,"
                        "settle_auto INTEGER NOT NULL,"
                        "started_ms BIGINT NOT NULL,"
                        "finished_ms BIGINT NOT NULL,"
                        "end_kind TEXT NOT NULL,"
                        "write_error INTEGER NOT NULL,"
                        "verdict TEXT NOT NULL,"
                        "passed INTEGER NOT NULL,"
                        "failed INTEGER NOT NULL,"
                        "latency_samples INTEGER NOT NULL,"
                        "latency_min_ms DOUBLE PRECISION NOT NULL,"
                        "latency_median_ms DOUBLE PRECISION NOT NULL,"
                        "latency_p99_ms DOUBLE PRECISION NOT NULL,"
                        "latency_max_ms DOUBLE PRECISION NOT NULL,"
                        "channel_status TEXT NOT NULL,"
                        "coupled TEXT NOT NULL,"
                        "note TEXT NOT NULL)")},
        // 2: a board's history and the runs since a date without reading every run.
        {QStringLiteral("CREATE INDEX runs_board_started ON runs (board_key, started_ms)"),
         QStringLiteral("CREATE INDEX runs_started ON runs (started_ms)")},
    };
    return steps[version - 1];
}

bool isBusy(const QSqlError& error) {
    // SQLITE_BUSY and SQLITE_LOCKED, however Qt passes them on.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6") ||
           error.text().contains(QLatin1String("database is locked"));
}
} // namespace

struct ResultStore::Private {
    Q_DECLARE_TR_FUNCTIONS(ResultStore)

public:
    StoreLocation location;
    QString passwordFile;
    QString connection;
    QString error;
    bool open = false;
    bool intact = true; // SQLite: checked, or made by this connection
    int version = 0;

    bool sqlite() const { return location.kind == StoreLocation::Kind::Sqlite; }
    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    bool fail(const QString& what, const QSqlError& sqlError) {
        const QString reason = sqlError.text().trimmed();
        error = tr("%1: %2").arg(what, reason.isEmpty() ? tr("unknown error") : reason);
        return false;
    }

    bool exec(QSqlQuery& query, const QString& sql) {
        if (query.exec(sql))
            return true;
        return fail(tr("the store %1").arg(location.displayName()), query.lastError());
    }

    bool checkSqliteFile(bool& existed);
    // A damaged file is never written: PRAGMA quick_check before the first write.
    bool checkIntact();
    bool connect();
    bool readVersion(int& found);
    bool migrate();
    bool refuseNewer() {
        error = tr("the store %1 was made by a newer Trellane (schema %2; this one knows up to "
                   "%3)")
                    .arg(location.displayName())
                    .arg(version)
                    .arg(SchemaVersion);
        return false;
    }
    // Runs body inside one write transaction, again while another SQLite writer holds the
    // lock; a failure of body rolls back.
    bool writeTransaction(const std::function<bool(QSqlQuery&)>& body);
};

bool ResultStore::Private::checkSqliteFile(bool& existed) {
    const QFileInfo info(location.filePath);
    existed = info.exists() && info.size() > 0;
    if (info.exists() && !info.isFile()) {
        error = tr("the store %1 is not a file").arg(location.filePath);
        return false;
    }
    if (!existed) {
        if (!QDir().mkpath(info.absolutePath())) {
            error = tr("cannot create the folder %1 for the store").arg(info.absolutePath());
            return false;
        }
        return true;
    }
    QFile file(location.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = tr("cannot read the store %1: %2").arg(location.filePath, file.errorString());
        return false;
    }
    if (file.read(kSqliteHeader.size()) != kSqliteHeader) {
        error = tr("%1 is not an SQLite file, or it is damaged: it is left untouched; move it "
                   "away or choose another store")
                    .arg(location.filePath);
        return false;
    }
    return true;
}

bool ResultStore::Private::connect() {
    QSqlDatabase db;
    bool existed = false;
    if (sqlite()) {
        if (!checkSqliteFile(existed))
            return false;
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(location.filePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            error = tr("PostgreSQL is not available: install Qt's PostgreSQL driver "
                       "(libqt6sql6-psql)");
            return false;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setDatabaseName(location.database);
        db.setUserName(location.user);
        QString problem;
        const QString file = passwordFile.isEmpty() ? PgPass::defaultFile() : passwordFile;
        if (const auto password = PgPass::lookup(file, location.host, location.port,
                                                 location.database, location.user, &problem)) {
            db.setPassword(*password);
        } else if (!problem.isEmpty()) {
            error = problem;
            return false;
        }
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!db.open())
        return fail(tr("cannot open the store %1").arg(location.displayName()), db.lastError());
    QSqlQuery query(db);
    if (sqlite()) {
        // Checked before the first write (checkIntact), as reading alone cannot make it worse
        // and the check reads the whole file.
        intact = !existed;
        // Readers never wait for a writer; a commit no longer waits for the disk, and a crash
        // still leaves a whole store. A read-only store keeps its mode.
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        query.finish();
    }
    return true;
}

bool ResultStore::Private::checkIntact() {
    if (intact)
        return true;
    QSqlQuery query(db());
    if (!exec(query, QStringLiteral("PRAGMA quick_check")))
        return false;
    const QString verdict = query.next() ? query.value(0).toString() : QString();
    if (verdict != QLatin1String("ok")) {
        error = tr("the store %1 is damaged (%2): it is left untouched; move it away or "
                   "choose another store")
                    .arg(location.filePath, verdict);
        return false;
    }
    intact = true;
    return true;
}

bool ResultStore::Private::readVersion(int& found) {
    QSqlQuery query(db());
    found = 0;
    if (!db().tables().contains(QStringLiteral("schema_version")))
        return true;
    if (!exec(query, QStringLiteral("SELECT MAX(version) FROM schema_version")))
        return false;
    if (query.next())
        found = query.value(0).toInt();
    return true;
}

bool ResultStore::Private::writeTransaction(const std::function<bool(QSqlQuery&)>& body) {
    for (int attempt = 0;; ++attempt) {
        QSqlQuery query(db());
        // IMMEDIATE takes the write lock at once, waiting under the busy timeout, instead of
        // failing later when a reader turns writer.
        const QString begin =
            sqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
        bool ok = query.exec(begin);
        QSqlError lastError = query.lastError();
        if (ok) {
            ok = body(query);
            lastError = query.lastError();
            query.finish();
            if (ok) {
                ok = query.exec(QStringLiteral("COMMIT"));
                lastError = query.lastError();
            }
            if (!ok)
                QSqlQuery(db()).exec(QStringLiteral("ROLLBACK"));
        }
        if (ok)
            return true;
        if (!sqlite() || !isBusy(lastError) || attempt >= kBusyRetries)
            return fail(tr("cannot write to the store %1").arg(location.displayName()), lastError);
        QThread::msleep(5 + 5 * attempt);
    }
}

bool ResultStore::Private::migrate() {
    if (!readVersion(version))
        return false;
    if (version == SchemaVersion)
        return true;
    if (version > SchemaVersion)
        return refuseNewer();
    const QString idType =
        sqlite() ? QStringLiteral("INTEGER PRIMARY KEY") : QStringLiteral("BIGSERIAL PRIMARY KEY");
    const bool migrated = writeTransaction([&](QSqlQuery& query) {
        if (!sqlite() && !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7315021)")))
            return false;
        // Another process may have migrated while this one waited for the lock.
        if (!query.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")))
            return false;
        if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")))
            return false;
        version = query.next() ? query.value(0).toInt() : 0;
        query.finish();
        if (version > SchemaVersion)
            return false;
        for (int step = version + 1; step <= SchemaVersion; ++step) {
            for (QString sql : migrationStep(step)) {
                if (!query.exec(sql.replace(QLatin1String(" ID,"),
                                            QLatin1Char(' ') + idType + QLatin1Char(','))))
                    return false;
            }
        }
        if (!query.exec(QStringLiteral("DELETE FROM schema_version")))
            return false;
        query.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        query.addBindValue(SchemaVersion);
        if (!query.exec())
            return false;
        version = SchemaVersion;
        return true;
    });
    if (!migrated && version > SchemaVersion)
        return refuseNewer();
    return migrated;
}

ResultStore::ResultStore(const StoreLocation& location, const QString& passwordFile)
    : m_d(std::make_unique<Private>()) {
    m_d->location = location;
    m_d->passwordFile = passwordFile;
    m_d->connection = QStringLiteral("trellane_store_%1").arg(quintptr(m_d.get()), 0, 16);
}

ResultStore::~ResultStore() {
    if (QSqlDatabase::contains(m_d->connection)) {
        m_d->db().close();
        QSqlDatabase::removeDatabase(m_d->connection);
    }
}

bool ResultStore::open() {
    if (m_d->open)
        return true;
    m_d->error.clear();
    if (QSqlDatabase::contains(m_d->connection)) {
        m_d->db().close();
        QSqlDatabase::removeDatabase(m_d->connection);
    }
    m_d->open = m_d->connect() && m_d->migrate();
    if (!m_d->open && m_d->error.isEmpty())
        m_d->error = tr("cannot open the store %1").arg(m_d->location.displayName());
    return m_d->open;
}

bool ResultStore::isOpen() const {
    return m_d->open;
}

int ResultStore::schemaVersion() const {
    return m_d->version;
}

QString ResultStore::errorString() const {
    return m_d->error;
}

const StoreLocation& ResultStore::location() const {
    return m_d->location;
}

bool ResultStore::record(RunRecord& run) {
    const auto insert = [&run](QSqlQuery& query) {
        query.prepare(QStringLiteral("INSERT INTO runs (%1) VALUES (%2) RETURNING id")
                          .arg(QString(RunRow::Columns).section(QLatin1String(", "), 1),
                               QStringList(RunRow::ColumnCount - 1, QStringLiteral("?"))
                                   .join(QLatin1Char(','))));
        const QVariantList values = RunRow::values(run);
        for (const QVariant& value : values) {
            // NOT NULL text columns: an empty string, never a null one.
            query.addBindValue(value.typeId() == QMetaType::QString && value.toString().isNull()
                                   ? QVariant(QStringLiteral(""))
                                   : value);
        }
        if (!query.exec() || !query.next())
            return false;
        run.id = query.value(0).toLongLong();
        return true;
    };
    if (!open() || !m_d->checkIntact())
        return false;
    m_d->error.clear();
    if (m_d->writeTransaction(insert))
        return true;
    if (m_d->sqlite())
        return false;
    // A server restarted since open(): one new connection, one more try.
    m_d->open = false;
    return open() && m_d->writeTransaction(insert);
}

namespace {
// The WHERE clause of a query and its bound values.
QString whereClause(const RunQuery& query, QVariantList& values) {
    QStringList conditions;
    const QString& device = query.device;
    if (device.startsWith(QLatin1String("serial:"))) {
        conditions << QStringLiteral("board_serial = ?");
        values << device.mid(7);
    } else if (device.startsWith(QLatin1String("port:"))) {
        conditions << QStringLiteral("board_port = ?");
        values << device.mid(5);
    } else if (!device.isEmpty()) {
        conditions << QStringLiteral("board_path = ?");
        values << device;
    }
    if (query.since.isValid()) {
        conditions << QStringLiteral("started_ms >= ?");
        values << query.since.toMSecsSinceEpoch();
    }
    if (query.pass) {
        conditions << QStringLiteral("verdict = ?");
        values << (*query.pass ? QStringLiteral("pass") : QStringLiteral("fail"));
    }
    return conditions.isEmpty()
               ? QString()
               : QStringLiteral(" WHERE ") + conditions.join(QLatin1String(" AND "));
}
} // namespace

std::optional<QList<RunRecord>> ResultStore::runs(const RunQuery& query) {
    if (!open())
        return std::nullopt;
    QVariantList values;
    QString sql = QStringLiteral("SELECT %1 FROM runs").arg(RunRow::Columns) +
                  whereClause(query, values) + QStringLiteral(" ORDER BY started_ms DESC, id DESC");
    if (query.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << query.limit;
    }
    QSqlQuery q(m_d->db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        m_d->fail(tr("cannot read the store %1").arg(m_d->location.displayName()), q.lastError());
        return std::nullopt;
    }
    QList<RunRecord> found;
    while (q.next())
        found.append(RunRow::read(q.record()));
    return found;
}

std::optional<RunRecord> ResultStore::run(qint64 id) {
    if (!open())
        return std::nullopt;
    QSqlQuery q(m_d->db());
    q.prepare(QStringLiteral("SELECT %1 FROM runs WHERE id = ?").arg(RunRow::Columns));
    q.addBindValue(id);
    if (!q.exec()) {
        m_d->fail(tr("cannot read the store %1").arg(m_d->location.displayName()), q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        m_d->error = tr("no run %1 in the store %2").arg(id).arg(m_d->location.displayName());
        return std::nullopt;
    }
    return RunRow::read(q.record());
}

std::optional<QList<BoardTally>> ResultStore::tally(const RunQuery& query) {
    if (!open())
        return std::nullopt;
    QVariantList values;
    const QString where = whereClause(query, values);
    QSqlQuery q(m_d->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT board_key,"
                             " SUM(CASE WHEN verdict = 'pass' THEN 1 ELSE 0 END),"
                             " SUM(CASE WHEN verdict = 'pass' THEN 0 ELSE 1 END),"
                             " MAX(started_ms),"
                             " (SELECT board_product FROM runs AS latest"
                             "   WHERE latest.board_key = runs.board_key"
                             "   ORDER BY started_ms DESC, id DESC LIMIT 1)"
                             " FROM runs") +
              where +
              QStringLiteral(" GROUP BY board_key ORDER BY MAX(started_ms) DESC, board_key"));
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec()) {
        m_d->fail(tr("cannot read the store %1").arg(m_d->location.displayName()), q.lastError());
        return std::nullopt;
    }
    QList<BoardTally> found;
    while (q.next()) {
        BoardTally tally;
        tally.boardKey = q.value(0).toString();
        tally.passed = q.value(1).toInt();
        tally.failed = q.value(2).toInt();
        tally.last = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong(), Qt::UTC);
        tally.product = q.value(4).toString();
        found.append(tally);
    }
    return found;
}
