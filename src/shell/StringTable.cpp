// SPDX-License-Identifier: MIT
#include "StringTable.h"

#include <QFile>

// Scans the resource table from its start on each call and returns what follows the first tab of
// the first line whose number matches, or an empty string.
QString StringTable::Load(int id) {
    QFile table(QStringLiteral(":/strings.txt"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Compared as text, so a line numbered 012 does not answer for 12.
    const QString wanted = QString::number(id);
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine()).chopped(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0 && line.left(tab) == wanted)
            return line.mid(tab + 1);
    }
    return {};
}
