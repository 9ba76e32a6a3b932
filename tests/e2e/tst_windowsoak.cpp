// SPDX-License-Identifier: MIT
// Reliability of the real window over the system's HID backend, in the test virtual machine:
// the board unplugged and plugged in again a hundred times, and a device with the board's IDs
// but not its name plugged in again fifty times. Afterwards the window is in the right state,
// still works both ways, and holds no more descriptors or threads than before.

#include "AppFonts.h"
#include "BoardChild.h"
#include "SystemWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {
constexpr int skipStatus = 77;
constexpr int appearMs = 20000;
constexpr int replyMs = 10000;
const QString kBoardLine = QStringLiteral("Veltrac USB 256 - VID=1234, PID=0001, Size=000C, Ver=") +
                           BoardChild::listedRelease();
const QString kMarkerlessLine = QStringLiteral("Test board - VID=1234, PID=0001, Size=000C, Ver=") +
                                BoardChild::listedRelease();

// Polls often: a hundred cycles of 50 ms polls would add minutes.
bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, appearMs);
}

// One SIGUSR1 to the board, and the line it prints once it has done it.
bool toggle(BoardChild& board, const char* expected) {
    return board.signal(SIGUSR1) && board.waitForLine(QLatin1String(expected), replyMs);
}
} // namespace

class TestWindowSoak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppFonts::Register(); }
    void boardReplugged100Times();
    void markerlessDeviceReplugged50Times();
};

void TestWindowSoak::boardReplugged100Times() {
    constexpr int cycles = 100;
    SystemWindow view;
    QVERIFY(view.show());
    BoardChild board;
    QVERIFY2(board.start(), qPrintable(board.errors()));
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    QVERIFY(board.waitForOpen(appearMs));
    // Counted after a click's round trip, as they are after the cycles: the same state twice.
    QTest::mouseClick(view.button(8), Qt::LeftButton);
    QVERIFY(board.waitForLine(QStringLiteral("out 00 01") + QStringLiteral(" 00").repeated(62),
                              replyMs));
    QTRY_COMPARE_WITH_TIMEOUT(view.litLeds(), QList<int>{8}, replyMs);
    const int fdsBefore = processEntries(QStringLiteral("fd"));
    const int threadsBefore = processEntries(QStringLiteral("task"));

    QElapsedTimer clock;
    clock.start();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        QVERIFY2(toggle(board, "unplugged"), qPrintable(QString::number(cycle)));
        QVERIFY2(waitFor([&] { return view.red(); }), qPrintable(QString::number(cycle)));
        QVERIFY2(toggle(board, "plugged"), qPrintable(QString::number(cycle)));
        QVERIFY2(waitFor([&] { return view.lime(); }), qPrintable(QString::number(cycle)));
        // Its reader has the node open again before the next cycle takes it away.
        QVERIFY2(board.waitForOpen(appearMs), qPrintable(QString::number(cycle)));
    }
    const qint64 cyclesMs = clock.elapsed();

    // The pattern kept, and a round trip through the last binding before anything is counted.
    QTest::mouseClick(view.button(17), Qt::LeftButton);
    QVERIFY(board.waitForLine(QStringLiteral("out 00 01 02") + QStringLiteral(" 00").repeated(61),
                              replyMs));
    QTRY_COMPARE_WITH_TIMEOUT(view.litLeds(), QList<int>({8, 17}), replyMs);
    QVERIFY(view.lime());
    QVERIFY(view.allButtonsEnabled(true));
    QCOMPARE(view.lines(), QStringList(kBoardLine));
    QCOMPARE(view.window->HidCtl1->Count(), 1);
    QVERIFY(view.window->MyHidDev && view.window->MyHidDev->IsCheckedOut());

    const int fdsAfter = processEntries(QStringLiteral("fd"));
    const int threadsAfter = processEntries(QStringLiteral("task"));
    qInfo("%d unplug/re-plug cycles in %lld ms (%lld ms each); open descriptors %d -> %d, "
          "threads %d -> %d",
          cycles, cyclesMs, cyclesMs / cycles, fdsBefore, fdsAfter, threadsBefore, threadsAfter);
    QCOMPARE(fdsAfter, fdsBefore);
    QCOMPARE(threadsAfter, threadsBefore);
}

void TestWindowSoak::markerlessDeviceReplugged50Times() {
    constexpr int cycles = 50;
    SystemWindow view;
    QVERIFY(view.show());
    BoardChild markerless;
    QVERIFY2(markerless.start({"--name", "Test board"}), qPrintable(markerless.errors()));
    QTRY_COMPARE_WITH_TIMEOUT(view.lines(), QStringList(kMarkerlessLine), appearMs);
    // A scan opens and closes what it uses within one event, and no reader runs for a device
    // the window does not bind: the counts are the same at any turn of the loop.
    QVERIFY(!view.device(QStringLiteral("Test board"))->IsReading());
    const int fdsBefore = processEntries(QStringLiteral("fd"));
    const int threadsBefore = processEntries(QStringLiteral("task"));
    int longestList = 0;
    int mostThreads = threadsBefore;

    QElapsedTimer clock;
    clock.start();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        QVERIFY2(toggle(markerless, "unplugged"), qPrintable(QString::number(cycle)));
        QVERIFY2(waitFor([&] { return view.lines().isEmpty(); }),
                 qPrintable(QString::number(cycle)));
        QVERIFY2(toggle(markerless, "plugged"), qPrintable(QString::number(cycle)));
        QVERIFY2(waitFor([&] { return view.lines() == QStringList(kMarkerlessLine); }),
                 qPrintable(QString::number(cycle)));
        longestList = std::max(longestList, view.window->HidCtl1->Count());
        mostThreads = std::max(mostThreads, processEntries(QStringLiteral("task")));
    }
    const qint64 cyclesMs = clock.elapsed();

    QVERIFY(view.red());
    QVERIFY(!view.window->MyHidDev);
    HidDevice* device = view.device(QStringLiteral("Test board"));
    QVERIFY(device);
    QVERIFY(!device->IsCheckedOut());
    QVERIFY(!device->IsReading());
    const int fdsAfter = processEntries(QStringLiteral("fd"));
    const int threadsAfter = processEntries(QStringLiteral("task"));
    qInfo("%d re-plugs of the markerless device in %lld ms (%lld ms each); controller list at "
          "most %d, now %d; open descriptors %d -> %d, threads %d -> %d (at most %d)",
          cycles, cyclesMs, cyclesMs / cycles, longestList, view.window->HidCtl1->Count(),
          fdsBefore, fdsAfter, threadsBefore, threadsAfter, mostThreads);
    QCOMPARE(view.window->HidCtl1->Count(), 1);
    QVERIFY2(longestList <= 2, qPrintable(QString::number(longestList)));
    QCOMPARE(fdsAfter, fdsBefore);
    QCOMPARE(threadsAfter, threadsBefore);
    QVERIFY2(mostThreads <= threadsBefore + 1, qPrintable(QString::number(mostThreads)));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (const QString missing = BoardChild::unavailable(); !missing.isEmpty()) {
        std::fprintf(stderr, "SKIP: %s (run through tools/vm/run-in-vm.sh)\n", qPrintable(missing));
        return skipStatus;
    }
    // A machine under load takes minutes for a hundred cycles in the guest: more than Qt
    // Test's five minutes a function. CTest's own timeout still bounds the run.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    TestWindowSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsoak.moc"
