// SPDX-License-Identifier: MIT
#include "StoreLocation.h"

#include "StorePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {
// Decides from one piece of text which kind of store is meant and either fills in a StoreLocation
// or explains why it cannot. Empty text gives the default file, text without "://" is a file path,
// and a PostgreSQL address is taken apart and checked. Parsing opens no file and makes no
// connection.
constexpr QLatin1StringView kScheme{"postgresql"};
constexpr QLatin1StringView kShortScheme{"postgres"};

QString tr(const char* text) {
    return QCoreApplication::translate("StoreLocation", text);
}
} // namespace

std::optional<StoreLocation> StoreLocation::parse(const QString& text, QString* error) {
    StoreLocation location;
    if (text.isEmpty()) {
        location.filePath = defaultSqlitePath();
        return location;
    }
    // The "://" is part of the test, so a file named postgres.sqlite is still a file.
    const bool postgres = text.startsWith(kScheme + QLatin1String("://")) ||
                          text.startsWith(kShortScheme + QLatin1String("://"));
    if (!postgres) {
        // Another scheme is refused here instead of becoming an odd file name.
        if (text.contains(QLatin1String("://"))) {
            if (error)
                *error = tr("'%1' is neither a file nor a postgresql:// address").arg(text);
            return std::nullopt;
        }
        // Made absolute now, so a later change of working directory does not move the store. From
        // /home/u, ../a.sqlite becomes /home/a.sqlite.
        location.filePath = QDir::cleanPath(QDir::current().absoluteFilePath(text));
        return location;
    }
    if (!StorePlatform::postgresqlAvailable()) {
        if (error)
            *error = tr("PostgreSQL stores are not available on Windows yet: leave the store out "
                        "to use the SQLite file %1")
                         .arg(QDir::toNativeSeparators(defaultSqlitePath()));
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    location.kind = Kind::Postgres;
    location.user = url.userName();
    location.host = url.host();
    // An address without a port gets 5432, so it compares equal to one that spells it out.
    location.port = url.port(5432);
    // Drops the leading slash of the path: /runs names the database runs.
    location.database = url.path().mid(1);
    QString problem;
    // The order picks the most telling message: a malformed address first, then a password, then
    // missing or surplus parts.
    if (!url.isValid())
        problem = url.errorString();
    else if (!url.password().isEmpty())
        problem = tr("a password does not belong in the address: put it in a pgpass file");
    else if (location.user.isEmpty() || location.host.isEmpty() || location.database.isEmpty() ||
             location.database.contains(QLatin1Char('/')) || url.hasQuery() || url.hasFragment())
        problem = tr("give it as postgresql://user@host:port/database");
    if (!problem.isEmpty()) {
        if (error) {
            // The address as given may hold a password: name it without one.
            const QString shown = url.isValid() ? url.toString(QUrl::RemovePassword) : kScheme;
            *error = tr("'%1' is not a store address: %2").arg(shown, problem);
        }
        return std::nullopt;
    }
    return location;
}

// The generic data folder does not depend on the application's name, so different programs share
// this file.
QString StoreLocation::defaultSqlitePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/trellane/results.sqlite");
}

QString StoreLocation::displayName() const {
    if (kind == Kind::Sqlite)
        return filePath;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}
