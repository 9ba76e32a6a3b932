// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where trellaned's messages go. Under systemd, whose journal reads the standard error, each
// line carries its priority ("<4>" for a warning) so that journalctl -p filters and colours
// them; elsewhere each line starts with the program's name, as the command line's do.
class ServiceLog {
public:
    // For the whole process: qInfo, qWarning and qCritical from here on.
    static void install();

    // journalStream: the JOURNAL_STREAM variable systemd sets ("device:inode" of the stream it
    // reads); true when it names the standard error we have.
    static bool toJournal(const QByteArray& journalStream);
    // One line; control and formatting characters (outside text: product strings, a broker's
    // reason) become U+FFFD.
    static QByteArray format(QtMsgType type, const QString& message, bool journal);
};
