// SPDX-License-Identifier: MIT
#include "BoardLock.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <utility>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

// Windows has no lock on a device a reader can ignore, so the lock is a byte-range lock on a
// file named after the board's path, in a folder every user of the machine reaches:
// %ProgramData%\Trellane\locks (or TRELLANE_LOCK_DIR). The system drops it however the holder
// ends. The lock covers a byte far past the end, so the holder's process id, written at the
// start, stays readable to the program it refuses.
namespace {
constexpr DWORD kLockOffsetHigh = 1; // the byte at 4 GiB: never data
constexpr qint64 kMaxHolderBytes = 512;

bool isDevicePath(const QString& path) {
    return path.startsWith(QLatin1String("\\\\"));
}

QString defaultFolder() {
    QString base = qEnvironmentVariable("ProgramData");
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir::fromNativeSeparators(base) + QStringLiteral("/Trellane/locks");
}

// The executable's name without its folder and extension: "trellane-cli".
QString programNameOf(HANDLE process) {
    wchar_t name[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!::QueryFullProcessImageNameW(process, 0, name, &size))
        return {};
    return QFileInfo(QString::fromWCharArray(name, int(size))).completeBaseName();
}

QString ownProgramName() {
    return programNameOf(::GetCurrentProcess());
}

OVERLAPPED lockRange() {
    OVERLAPPED range{};
    range.OffsetHigh = kLockOffsetHigh;
    return range;
}

// "<pid> <program>" at the start of the lock file, written by the holder where it may write.
void recordHolder(HANDLE file) {
    const QByteArray text = QByteArray::number(qulonglong(::GetCurrentProcessId())) + ' ' +
                            ownProgramName().toUtf8() + '\n';
    OVERLAPPED start{};
    DWORD written = 0;
    if (::WriteFile(file, text.constData(), DWORD(text.size()), &written, &start)) {
        LARGE_INTEGER end{};
        end.QuadPart = text.size();
        if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
            ::SetEndOfFile(file);
    }
}

// The holder named in the file, when that process still runs under the name it wrote.
BoardLock::Holder holderOf(HANDLE file) {
    char bytes[kMaxHolderBytes] = {};
    OVERLAPPED start{};
    DWORD got = 0;
    if (!::ReadFile(file, bytes, sizeof bytes, &got, &start))
        return {};
    const QByteArray line = QByteArray(bytes, int(got)).split('\n').constFirst();
    const qsizetype space = line.indexOf(' ');
    bool ok = false;
    const qulonglong pid = line.left(space).toULongLong(&ok);
    if (space < 0 || !ok || pid == 0 || pid > MAXDWORD)
        return {};
    const QString program = QString::fromUtf8(line.mid(space + 1)).trimmed();
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return {};
    DWORD exitCode = 0;
    const bool running = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    // A process id used again since by another program names nobody.
    const bool same = running && programNameOf(process).compare(program, Qt::CaseInsensitive) == 0;
    ::CloseHandle(process);
    if (!same)
        return {};
    BoardLock::Holder holder;
    holder.pid = qint64(pid);
    holder.program = program;
    return holder;
}

HANDLE openLockFile(const QString& name, bool* writable) {
    // Named, so that the buffer the pointer is into outlives the calls below.
    const QString native = QDir::toNativeSeparators(name);
    const auto path = reinterpret_cast<LPCWSTR>(native.utf16());
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    *writable = file != INVALID_HANDLE_VALUE;
    // Another user's file: reading is enough to lock it.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        file = ::CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

HANDLE osHandle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}
} // namespace

BoardLock::Result BoardLock::tryLock(const QString& devicePath) {
    unlock();
    m_devicePath = devicePath;
    m_holder = {};
    m_errorCode = 0;
    QString folder = lockFolder();
    if (folder.isEmpty()) {
        if (!isDevicePath(devicePath)) {
            m_locked = true; // a simulated board: no other process can reach it
            return Result::Taken;
        }
        folder = defaultFolder();
    }
    if (!QDir().mkpath(folder)) {
        m_errorCode = ERROR_PATH_NOT_FOUND;
        return Result::Failed;
    }
    // Percent-encoded, '\' included, and in one case (Windows' paths ignore it): one file per
    // board, and no two boards share one.
    const QString target = folder + QLatin1Char('/') +
                           QString::fromLatin1(QUrl::toPercentEncoding(devicePath.toLower())) +
                           QStringLiteral(".lock");
    bool writable = false;
    const HANDLE file = openLockFile(target, &writable);
    if (file == INVALID_HANDLE_VALUE) {
        m_errorCode = int(::GetLastError());
        return Result::Failed;
    }
    OVERLAPPED range = lockRange();
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            m_holder = holderOf(file);
        else
            m_errorCode = int(code);
        ::CloseHandle(file);
        return m_errorCode == 0 ? Result::Held : Result::Failed;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
    if (fd < 0) {
        m_errorCode = ERROR_TOO_MANY_OPEN_FILES;
        ::CloseHandle(file); // closing drops the lock
        return Result::Failed;
    }
    if (writable)
        recordHolder(file);
    m_fd = fd;
    m_target = target;
    m_locked = true;
    return Result::Taken;
}

bool BoardLock::isCurrent() const {
    if (!m_locked)
        return false;
    if (m_fd < 0 || !isDevicePath(m_devicePath))
        return true; // a simulated board
    // Still there: the board answers an open that asks for no access.
    const HANDLE device =
        ::CreateFileW(reinterpret_cast<LPCWSTR>(m_devicePath.utf16()), 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(device);
    return true;
}

void BoardLock::unlock() {
    if (m_fd >= 0) {
        OVERLAPPED range = lockRange();
        ::UnlockFileEx(osHandle(m_fd), 0, 1, 0, &range);
        ::_close(m_fd); // closes the file handle too
    }
    m_fd = -1;
    m_locked = false;
}
