// SPDX-License-Identifier: MIT
#include "BoardLock.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {
// A lock file another user created first cannot be opened with O_CREAT in a sticky
// world-writable folder (fs.protected_regular), so it is opened without it when it exists.
// Read-only is enough for flock, and lets every user open a file made readable to all.
int openLockFile(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int created = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (created >= 0) {
            ::fchmod(created, 0644); // whatever the umask, so other users can open it
            return created;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The kernel's command name stops at 15 bytes ("tst_interfaceli"): the name the program was
// started by is preferred where it begins the same way, as a program that renames itself
// rewrites it.
QString programName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    const QString command = QString::fromUtf8(comm.readAll()).trimmed();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (command.isEmpty() || !cmdline.open(QIODevice::ReadOnly))
        return command;
    const QByteArray first = cmdline.read(4096).split('\0').constFirst();
    const QString started = QString::fromUtf8(first.mid(first.lastIndexOf('/') + 1));
    return started.startsWith(command) ? started : command;
}

// Who holds a flock on the file open at fd: /proc/locks names the pid by device and inode.
BoardLock::Holder holderOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953911 0 EOF"; waiters have "->" after the
    // number, and the major and minor numbers are in hex.
    const QByteArrayList lines = locks.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const QByteArrayList id = fields[5].split(':');
        bool ok[4] = {};
        if (id.size() != 3 || id[0].toUInt(&ok[0], 16) != major(st.st_dev) ||
            id[1].toUInt(&ok[1], 16) != minor(st.st_dev) || id[2].toULongLong(&ok[2]) != st.st_ino)
            continue;
        const qint64 pid = fields[4].toLongLong(&ok[3]);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || pid <= 0)
            continue; // a holder outside our pid namespace shows as 0
        BoardLock::Holder holder;
        holder.pid = pid;
        holder.program = programName(pid);
        return holder;
    }
    return {};
}
} // namespace

BoardLock::Result BoardLock::tryLock(const QString& devicePath) {
    unlock();
    m_devicePath = devicePath;
    m_holder = {};
    m_errorCode = 0;
    const QString folder = lockFolder();
    QString target;
    bool node = false;
    if (!folder.isEmpty()) {
        if (!QDir().mkpath(folder)) {
            // QDir does not say why; the last step again does.
            const bool made = ::mkdir(QFile::encodeName(folder).constData(), 0777) == 0;
            m_errorCode = made ? EAGAIN : errno;
            return Result::Failed;
        }
        // Percent-encoded, '/' included: one file per path, and no two paths share one.
        target = folder + QLatin1Char('/') +
                 QString::fromLatin1(QUrl::toPercentEncoding(devicePath)) + QStringLiteral(".lock");
    } else if (devicePath.startsWith(QLatin1Char('/'))) {
        target = devicePath;
        node = true;
    } else {
        m_locked = true; // a simulated board: no other process can reach it
        return Result::Taken;
    }
    const int fd = node ? ::open(QFile::encodeName(target).constData(),
                                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)
                        : openLockFile(target);
    if (fd < 0) {
        m_errorCode = errno;
        return Result::Failed;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK)
            m_holder = holderOf(fd);
        else
            m_errorCode = code;
        ::close(fd);
        return code == EWOULDBLOCK ? Result::Held : Result::Failed;
    }
    m_fd = fd;
    m_target = target;
    m_locked = true;
    return Result::Taken;
}

bool BoardLock::isCurrent() const {
    if (!m_locked)
        return false;
    if (m_fd < 0)
        return true; // a simulated board, locked without a file
    struct stat locked {};
    struct stat named {};
    if (::fstat(m_fd, &locked) != 0 || ::stat(QFile::encodeName(m_target).constData(), &named) != 0)
        return false;
    return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

void BoardLock::unlock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor of the open file releases the flock
    m_fd = -1;
    m_locked = false;
}
