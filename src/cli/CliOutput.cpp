// SPDX-License-Identifier: MIT
#include "CliOutput.h"

#include "PlainText.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStringList>

#include <algorithm>

// Both devices are kept by reference, so they must outlive this object.
CliOutput::CliOutput(QIODevice& out, QIODevice& err, bool progressOnErrors, QObject* parent)
    : QObject(parent)
    , m_out(out)
    , m_err(err)
    , m_progressOnErrors(progressOnErrors) {}

// The status line is wiped first, as on a terminal both streams share the screen and the result
// would land behind it.
void CliOutput::line(const QString& text) {
    endProgress();
    put(m_out, text.toUtf8() + '\n');
}

void CliOutput::write(const QByteArray& bytes) {
    endProgress();
    put(m_out, bytes);
}

// All lines are gathered into one write: "a\nb" becomes two lines, each with the program's name.
void CliOutput::error(const QString& message) {
    endProgress();
    QByteArray text;
    for (const QString& line : message.split(QLatin1Char('\n')))
        text += QByteArrayLiteral("trellane-cli: ") + line.toUtf8() + '\n';
    put(m_err, text);
}

void CliOutput::note(const QString& message) {
    endProgress();
    put(m_err, message.toUtf8() + '\n');
}

// No line break is sent, so the cursor stays on the line and the next call can overwrite it.
void CliOutput::progress(const QString& text) {
    if (!m_progressOnErrors)
        return;
    // Carriage return, then clear to the end of the line: only ever sent to a terminal.
    put(m_err, "\r\x1b[K" + text.toUtf8());
    m_progressShown = true;
}

void CliOutput::endProgress() {
    if (!m_progressShown)
        return;
    m_progressShown = false;
    put(m_err, "\r\x1b[K");
}

void CliOutput::put(QIODevice& device, const QByteArray& bytes) {
    // A short count is a failure as much as -1 is.
    const bool written = device.write(bytes) == bytes.size();
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        file->flush();
    // Only the result stream counts: a failed write of a diagnostic stops nothing. The flag is set
    // before the signal, so a slot that writes again cannot raise it twice.
    if (!written && &device == &m_out && !m_closed) {
        m_closed = true;
        emit closed();
    }
}

QString CliOutput::plain(const QString& text) {
    return PlainText::of(text);
}

void CliOutput::table(const QList<QStringList>& rows) {
    for (const QString& text : tabulate(rows))
        line(text);
}

QStringList CliOutput::tabulate(const QList<QStringList>& rows) {
    QStringList lines;
    if (rows.isEmpty())
        return lines;
    // The first row fixes the number of measured columns; cells beyond it are not measured.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const QStringList& row : rows) {
        QString text;
        // Every cell but the last is padded to its column's width plus two, so lines have no
        // trailing padding. With widths 4 and 4, "ID", "Name" gives "ID", four blanks, "Name". A
        // cell beyond the measured columns gets width 0, which leaves it unpadded.
        for (qsizetype i = 0; i + 1 < row.size(); ++i)
            text += row[i].leftJustified(i < widths.size() ? widths[i] + 2 : 0);
        // An empty row has no last cell to read and becomes an empty line.
        lines.append(row.isEmpty() ? text : text + row.last());
    }
    return lines;
}

QString CliOutput::orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : plain(text);
}

#include "moc_CliOutput.cpp"
