// SPDX-License-Identifier: MIT
#include "TextWrap.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {
// The words of a line; in a usage line, a bracketed group ("[--json FILE]") is one word.
QStringList words(const QString& text, bool keepGroups) {
    QStringList out;
    QString current;
    // Spaces count as breaks only at depth 0, so nested groups hold together; a closing bracket
    // without an opening one is ignored.
    int depth = 0;
    for (const QChar c : text) {
        if (keepGroups && (c == QLatin1Char('[') || c == QLatin1Char('(')))
            ++depth;
        else if (keepGroups && (c == QLatin1Char(']') || c == QLatin1Char(')')) && depth > 0)
            --depth;
        if (c == QLatin1Char(' ') && depth == 0) {
            // A run of spaces yields no empty words, so it shrinks to one space when the line is
            // rebuilt.
            if (!current.isEmpty())
                out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        out << current;
    // French puts a space before ; : ! ? » and after «: no line starts or ends there.
    static const QString kBefore = QStringLiteral(";:!?\u00bb");
    // The pieces "«", "mot", "»" become the single word "« mot »".
    QStringList joined;
    for (const QString& word : std::as_const(out)) {
        if (!joined.isEmpty() && (kBefore.contains(word.front()) || joined.last() == u"\u00ab"))
            joined.last() += QLatin1Char(' ') + word;
        else
            joined << word;
    }
    return joined;
}
} // namespace

QString TextWrap::wrap(const QString& text, int width) {
    // Captures everything up to the text after the first gap of two or more spaces: for "  --json
    // FILE  Writes" that is 15 characters, the continuation's indent.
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
        // A usage line continues under its first option.
        const bool usage = line.startsWith(QLatin1String("Usage"));
        // Without a bracket indexOf() gives -1, raised here to 0.
        if (usage)
            indent = std::max(line.indexOf(QLatin1Char('[')), qsizetype(0));
        else if (match.hasMatch())
            indent = match.capturedLength(1);
        // At width 79 the limit is 39: a deeper indent would leave too narrow a column, so the
        // whole line is wrapped from the margin.
        if (indent > width / 2)
            indent = 0;
        QString current = line.left(indent);
        bool empty = true;
        for (const QString& word : words(line.mid(indent), usage)) {
            // The first word of a line is placed whatever its length, so an overlong one exceeds
            // the width instead of leaving a blank line.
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
