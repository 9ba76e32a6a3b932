// SPDX-License-Identifier: MIT
#include "TextWrap.h"

#include <QRegularExpression>
#include <QStringList>

QString TextWrap::wrap(const QString& text, int width) {
    static const QRegularExpression column(QStringLiteral("^( *\\S.*?  +)\\S"));
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.size() <= width) {
            out.append(line);
            continue;
        }
        const auto match = column.match(line);
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == QLatin1Char(' '))
            ++indent;
        if (match.hasMatch())
            indent = match.capturedLength(1);
        if (indent > width / 2)
            indent = 0;
        QString current = line.left(indent);
        bool empty = true;
        for (const QString& word : line.mid(indent).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!empty && current.size() + 1 + word.size() > width) {
                out.append(current);
                current = QString(indent, QLatin1Char(' '));
                empty = true;
            }
            current += (empty ? QString() : QStringLiteral(" ")) + word;
            empty = false;
        }
        out.append(current);
    }
    return out.join(QLatin1Char('\n'));
}
