// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;

// Where the program writes: results on the output, diagnostics on the error stream, one whole
// line per write so a reader of a pipe sees each line as soon as it is made.
class CliOutput : public QObject {
    Q_OBJECT
public:
    // progressOnErrors: the error stream is a terminal, so progress may be drawn there.
    CliOutput(QIODevice& out, QIODevice& err, bool progressOnErrors = false,
              QObject* parent = nullptr);

    void line(const QString& text); // a result line
    // Rows as columns padded to the widest cell, the first row the headings.
    void table(const QList<QStringList>& rows);
    // The same lines, for a table that goes elsewhere.
    static QStringList tabulate(const QList<QStringList>& rows);
    void write(const QByteArray& bytes); // results made elsewhere (JSON documents), as they are
    // "trellane-cli: message", on every line of a message of several lines.
    void error(const QString& message);
    // The same for a diagnostic that is no failure ("no run stored").
    void info(const QString& message) { error(message); }
    // A line on the error stream without the program's name: the --help hint, or results sent
    // there because a report holds the output.
    void note(const QString& message);
    // Overwrites one status line on a terminal; nothing otherwise.
    void progress(const QString& text);
    bool hasProgress() const { return m_progressOnErrors; }

    // Device text is outside input: control and formatting characters (escape sequences,
    // bidirectional overrides) would act on the terminal, so they become U+FFFD.
    static QString plain(const QString& text);
    // The same, "-" for an empty cell.
    static QString orDash(const QString& text);

signals:
    // The output cannot be written any more (a closed pipe): what runs should stop.
    void closed();

private:
    void put(QIODevice& device, const QByteArray& bytes);
    void endProgress();

    QIODevice& m_out;
    QIODevice& m_err;
    bool m_progressOnErrors;
    bool m_progressShown = false;
    bool m_closed = false;
};
