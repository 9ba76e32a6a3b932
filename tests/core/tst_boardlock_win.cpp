// SPDX-License-Identifier: MIT
// The exclusive-use lock of a board on Windows: between two holders in one process, between
// processes with the holder named, after its holder is killed, and from several threads.
#include "BoardLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {
const char* const kHoldOption = "--hold";
// What SetupAPI gives for a HID interface: the lock file's name is made from it.
const QString kBoard = QStringLiteral(
    "\\\\?\\hid#vid_1234&pid_0001#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");

// The child side of otherProcess(): takes the lock, says so, and holds it until killed.
int holdLock(const char* devicePath) {
    BoardLock lock;
    const bool taken = lock.tryLock(QString::fromLocal8Bit(devicePath)) == BoardLock::Result::Taken;
    std::puts(taken ? "taken" : "refused");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return taken ? 0 : 1;
}
} // namespace

class TestBoardLockWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void withinOneProcess();
    void otherProcessNamedThenReleasedByItsEnd();
    void simulatedBoardNeedsNoFile();
    void oneFilePerBoard();

private:
    QTemporaryDir m_locks;
};

void TestBoardLockWindows::init() {
    QVERIFY(m_locks.isValid());
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(m_locks.path()));
}

void TestBoardLockWindows::withinOneProcess() {
    BoardLock first;
    QCOMPARE(first.tryLock(kBoard), BoardLock::Result::Taken);
    QVERIFY(first.isLocked());
    BoardLock second;
    QCOMPARE(second.tryLock(kBoard), BoardLock::Result::Held);
    // Another board is another lock; the path's case does not make another board.
    BoardLock other;
    QCOMPARE(other.tryLock(kBoard + QStringLiteral("x")), BoardLock::Result::Taken);
    QCOMPARE(second.tryLock(kBoard.toUpper()), BoardLock::Result::Held);
    first.unlock();
    QCOMPARE(second.tryLock(kBoard), BoardLock::Result::Taken);
    // Moved, the lock stays held by its new owner only.
    BoardLock moved(std::move(second));
    QVERIFY(moved.isLocked());
    QVERIFY(!second.isLocked());
    QCOMPARE(first.tryLock(kBoard), BoardLock::Result::Held);
}

void TestBoardLockWindows::otherProcessNamedThenReleasedByItsEnd() {
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(kHoldOption), kBoard});
    QVERIFY(holder.waitForStarted(30000));
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readAll().trimmed(), QByteArray("taken"));

    BoardLock lock;
    QCOMPARE(lock.tryLock(kBoard), BoardLock::Result::Held);
    QCOMPARE(lock.holder().pid, holder.processId());
    QCOMPARE(lock.holder().text(),
             QStringLiteral("%1 (pid %2)")
                 .arg(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())
                 .arg(holder.processId()));

    // Killed, it cannot let go itself: the system does.
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    QTRY_COMPARE_WITH_TIMEOUT(lock.tryLock(kBoard), BoardLock::Result::Taken, 10000);
}

void TestBoardLockWindows::simulatedBoardNeedsNoFile() {
    qunsetenv("TRELLANE_LOCK_DIR");
    BoardLock lock;
    QCOMPARE(lock.tryLock(QStringLiteral("sim:board")), BoardLock::Result::Taken);
    QVERIFY(lock.isCurrent());
}

// Each lock names its file afresh, while other threads lock boards of their own: a board,
// however often locked, is one file.
void TestBoardLockWindows::oneFilePerBoard() {
    QTemporaryDir locks;
    QVERIFY(locks.isValid());
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(locks.path()));
    constexpr int kBoards = 4;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int board = 0; board < kBoards; ++board) {
        threads.emplace_back([board, &refused] {
            const QString path = kBoard + QString::number(board);
            for (int i = 0; i < 200; ++i) {
                BoardLock lock;
                if (lock.tryLock(path) != BoardLock::Result::Taken)
                    ++refused;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(refused.load(), 0);
    const QStringList files = QDir(locks.path()).entryList(QDir::Files);
    QVERIFY2(files.size() == kBoards, qPrintable(files.join(QLatin1Char(' '))));
}

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], kHoldOption) == 0)
        return holdLock(argv[2]);
    QCoreApplication app(argc, argv);
    TestBoardLockWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boardlock_win.moc"
