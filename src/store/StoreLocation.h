// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// Where results are kept: an SQLite file, or a PostgreSQL database given as
// postgresql://user@host:port/db. A password never comes from here: see PgPass.
struct StoreLocation {
    enum class Kind { Sqlite, Postgres };

    Kind kind = Kind::Sqlite;
    QString filePath;             // Sqlite
    QString user, host, database; // Postgres
    int port = 5432;

    bool operator==(const StoreLocation&) const = default;

    // Empty text: the default file. An error in the user's language when it is neither a
    // postgresql:// address nor a file name.
    static std::optional<StoreLocation> parse(const QString& text, QString* error = nullptr);
    // The user's own store, shared by the window and the command line.
    static QString defaultSqlitePath();
    // For messages: the file, or the address without any secret.
    QString displayName() const;
};
