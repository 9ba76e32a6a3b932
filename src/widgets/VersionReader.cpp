// SPDX-License-Identifier: MIT
#include "VersionReader.h"

#include "version.h"

#include <utility>

VersionReader::VersionReader(QObject* parent)
    : VersionReader(BuiltInTable(), parent) {}

VersionReader::VersionReader(Table table, QObject* parent)
    : QObject(parent)
    , m_table(std::move(table)) {}

VersionReader::Table VersionReader::BuiltInTable() {
    return {
        {QStringLiteral("FileVersion"), QString::fromUtf8(VersionStrings::FileVersion)},
        {QStringLiteral("LegalCopyright"), QString::fromUtf8(VersionStrings::LegalCopyright)},
        {QStringLiteral("Comments"), QString::fromUtf8(VersionStrings::Comments)},
    };
}

QString VersionReader::Value(const QString& key) const {
    return m_table.value(key);
}

void VersionReader::SetTable(Table table) {
    m_table = std::move(table);
}

#include "moc_VersionReader.cpp"
