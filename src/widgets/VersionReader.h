// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Reads the program's version strings ("FileVersion", "LegalCopyright", "Comments"), which are
// built into the executable. A table can be given instead, e.g. one with fewer strings.
class VersionReader : public QObject {
    Q_OBJECT
public:
    using Table = QMap<QString, QString>;

    explicit VersionReader(QObject* parent = nullptr);
    VersionReader(Table table, QObject* parent);

    // The strings built into this executable.
    static Table BuiltInTable();

    // The value stored for key; empty when the table has no such key.
    QString Value(const QString& key) const;
    void SetTable(Table table);

private:
    Table m_table;
};
