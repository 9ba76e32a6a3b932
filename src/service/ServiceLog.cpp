// SPDX-License-Identifier: MIT
#include "ServiceLog.h"

#include <QChar>
#include <QList>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// syslog's priorities, as sd-daemon(3) prefixes read them.
int priority(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 2;
    }
    return 6;
}

void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Asked each time (messages are few): no state kept beside the handler.
    const bool journal = ServiceLog::toJournal(qgetenv("JOURNAL_STREAM"));
    const QByteArray text = ServiceLog::format(type, message, journal);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void ServiceLog::install() {
    qInstallMessageHandler(handler);
}

bool ServiceLog::toJournal(const QByteArray& journalStream) {
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false, inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat status {};
    return deviceOk && inodeOk && ::fstat(STDERR_FILENO, &status) == 0 &&
           qulonglong(status.st_dev) == device && qulonglong(status.st_ino) == inode;
}

QByteArray ServiceLog::format(QtMsgType type, const QString& message, bool journal) {
    const QByteArray prefix =
        journal ? '<' + QByteArray::number(priority(type)) + '>' : QByteArray("trellaned: ");
    // One message, one line: a device's or a broker's text with a line break or an escape
    // sequence in it cannot make a line of its own, nor act on a terminal.
    QString line = message;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QChar::ReplacementCharacter;
    }
    return prefix + line.toUtf8() + '\n';
}
