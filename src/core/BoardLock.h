// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Exclusive use of one board: every program that writes to a board holds its lock, and the
// others write nothing and can say who holds it. Reading needs no lock.
//
// The lock is flock(2) on the board's device node itself (/dev/hidrawN): every program that
// can use the board can take it, the kernel lets go however the holder ends (even SIGKILL), and
// a board plugged back gets a new node with no lock left over. Who holds it is read from
// /proc/locks and the holder's /proc/<pid>, so nothing has to be written anywhere.
//
// With TRELLANE_LOCK_DIR set, the lock is a file in that folder instead, named after the
// device path: for the simulated boards of the tests, which have no node. Without it, a board
// that is not a device node (a simulated board, which only its own process can reach) is
// granted at once.
//
// The platform seam of the lock: BoardLock.cpp on Linux, BoardLock_win.cpp (a byte-range lock
// on a file named after the board) on Windows.
class BoardLock {
public:
    struct Holder {
        QString program; // the name it was started by; empty when it cannot be read
        qint64 pid = 0;  // 0 when not known
        // "trellaned (pid 1234)", "pid 1234", or empty when nothing is known.
        QString text() const;
    };
    enum class Result {
        Taken,
        Held,   // another open lock has it: see holder()
        Failed, // the lock could not be tried: see errorCode()
    };

    BoardLock() = default;
    ~BoardLock();
    BoardLock(BoardLock&& other) noexcept;
    BoardLock& operator=(BoardLock&& other) noexcept;
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

    // Takes the lock on the board at devicePath without waiting, after letting go of any lock
    // this object held. Two BoardLock objects exclude each other even in one process.
    Result tryLock(const QString& devicePath);
    void unlock();
    bool isLocked() const { return m_locked; }
    // Locked, and the path still names the file locked: false once the board's node is gone,
    // also when a board plugged back got a new node at the same path.
    bool isCurrent() const;
    QString devicePath() const { return m_devicePath; } // of the lock held or last tried
    Holder holder() const { return m_holder; }          // after Held
    int errorCode() const { return m_errorCode; }       // errno, after Failed

    // The folder of lock files from TRELLANE_LOCK_DIR; empty: the device nodes are locked.
    static QString lockFolder();

private:
    int m_fd = -1;
    bool m_locked = false;
    QString m_devicePath;
    QString m_target; // the file locked: the node or the lock file
    Holder m_holder;
    int m_errorCode = 0;
};
