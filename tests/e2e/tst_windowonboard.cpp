// SPDX-License-Identifier: MIT
// The real window over the system's HID backend, inside the test virtual machine, against the
// virtual board made through uhid: what an operator sees when a real board comes and goes.
// Run with --unprivileged-view (as another user) it only shows the window and prints what the
// window says, for the permission test.

#include "AppFonts.h"
#include "BoardChild.h"
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "HidapiBackend.h"
#include "ReportImage.h"
#include "StationVerdict.h"
#include "StationWindow.h"
#include "SystemWindow.h"
#include "TCaptionLabel.h"
#include "TSpeedButton.h"
#include "TStatusBar.h"
#include "VerdictBanner.h"
#include "frmMain.h"
#include "kwLed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int skipStatus = 77;
// Under TCG the guest runs many times slower than the host: be generous.
constexpr int appearMs = 20000;
constexpr int replyMs = 10000;
// A click's report is written on the handle the reader opened, after that open returned: its
// echo always finds the reader, so no click waits for the open to settle.

// hidapi takes the release number from a USB parent, which a uhid device has not: 0000.
const QString kBoardLine = QStringLiteral("Veltrac USB 256 - VID=1234, PID=0001, Size=000C, Ver=") +
                           BoardChild::listedRelease();

// The 64 payload bytes as the board prints them, with `bytes` set (index, value).
QString outLine(std::initializer_list<std::pair<int, int>> bytes) {
    QByteArray payload(64, '\0');
    for (auto [index, value] : bytes)
        payload[index] = char(value);
    return QStringLiteral("out ") + QString::fromLatin1(payload.toHex(' '));
}

// The output reports among the board's lines (it also prints opens and closes).
QStringList outLines(const QStringList& lines) {
    return lines.filter(QRegularExpression(QStringLiteral("^out ")));
}

qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"),
                                 QRegularExpression::MultilineOption);
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// CPU time (user + system, in ms) of this process's main thread, or of the whole process.
qint64 cpuMs(bool mainThreadOnly) {
    const QString path = mainThreadOnly ? QStringLiteral("/proc/self/task/%1/stat").arg(::getpid())
                                        : QStringLiteral("/proc/self/stat");
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// The hidraw node of the device whose HID name is `product`.
QString hidrawOf(const QString& product) {
    const QDir classDir(QStringLiteral("/sys/class/hidraw"));
    for (const QString& name :
         classDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        QFile uevent(classDir.filePath(name + QStringLiteral("/device/uevent")));
        if (uevent.open(QIODevice::ReadOnly) &&
            QString::fromUtf8(uevent.readAll()).split('\n').contains("HID_NAME=" + product))
            return QStringLiteral("/dev/") + name;
    }
    return {};
}

bool udevdRuns() {
    return QFile::exists(QStringLiteral("/run/udev/control"));
}

// Shows the window as whoever runs us and prints what it says: whether it bound the board,
// whether a click came back as the lit LED, and the status bar's error panel.
int unprivilegedView() {
    AppFonts::Register();
    SystemWindow view;
    if (!view.show())
        return 1;
    (void)QTest::qWaitFor([&] { return view.window->InterfaceDetected; }, appearMs);
    std::printf("uid=%d gid=%d detected=%d\n", int(getuid()), int(getgid()),
                int(view.window->InterfaceDetected));
    if (view.window->InterfaceDetected) {
        // Binding opens the node at once; lime or "inaccessible" is what that open decided.
        const TCaptionLabel* label = view.window->lblDeviceState;
        (void)QTest::qWaitFor(
            [&] {
                return view.lime() ||
                       label->Caption() == QStringLiteral("Interface USB 256 voies inaccessible");
            },
            appearMs);
        QTest::mouseClick(view.button(17), Qt::LeftButton);
        (void)QTest::qWaitFor(
            [&] { return view.led(17)->LedOn() || !view.window->sbMain->PanelText(1).isEmpty(); },
            replyMs);
    }
    const TCaptionLabel* state = view.window->lblDeviceState;
    std::printf("led17=%d\nstatus=%s\n", int(view.led(17)->LedOn()),
                qPrintable(view.window->sbMain->PanelText(1)));
    std::printf("state=%s\ncolour=%s\nbuttons=%d\nremedy=%d\n", qPrintable(state->Caption()),
                qPrintable(state->Color().name()), int(view.button(17)->isEnabled()),
                int(state->toolTip().contains(QStringLiteral("70-trellane.rules"))));
    return 0;
}

} // namespace

class TestWindowOnBoard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hotPlugClickEchoUnplugReplug();
    void unrelatedDeviceComesAndGoes();
    void markerlessBoardIsRed();
    void markerlessDeviceNeverReachesTheLeds();
    void floodKeepsTheWindowResponsive();
    void unpluggedDuringFlood();
    void unprivilegedUser_data();
    void unprivilegedUser();
    void boardInUse();
    void stationTestsThreeBoards();
};

void TestWindowOnBoard::initTestCase() {
    AppFonts::Register();
    QVERIFY2(QFile::exists(BoardChild::program()), qPrintable(BoardChild::program()));
}

void TestWindowOnBoard::hotPlugClickEchoUnplugReplug() {
    SystemWindow view;
    QVERIFY(view.show());
    QVERIFY(view.red());
    QVERIFY(view.allButtonsEnabled(false));

    // Plugged in while the window runs.
    BoardChild board;
    QVERIFY2(board.start(), qPrintable(board.errors()));
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(view.window->InterfaceDetected, appearMs);
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    const qint64 plugToLimeMs = since.elapsed();
    QCOMPARE(view.lines(), QStringList(kBoardLine));
    QVERIFY(view.allButtonsEnabled(true));
    QVERIFY(view.window->MyHidDev);
    QVERIFY(board.waitForOpen(appearMs));

    // A click reaches the board as its 64 bytes; the echo lights the LED. Reports reach the
    // board in the order written: one sent on binding would come before the click's.
    since.restart();
    QTest::mouseClick(view.button(17), Qt::LeftButton);
    QVERIFY(view.button(17)->Down());
    QStringList beforeClick;
    QVERIFY(board.waitForLine(outLine({{2, 0x02}}), replyMs, &beforeClick));
    const qint64 clickToBoardMs = since.elapsed();
    QCOMPARE(outLines(beforeClick), QStringList()); // nothing is sent on binding
    QTRY_COMPARE_WITH_TIMEOUT(view.litLeds(), QList<int>{17}, replyMs);
    const qint64 clickToLedMs = since.elapsed();
    QVERIFY(view.window->sbMain->PanelText(1).isEmpty());
    QCOMPARE(int(view.window->InReport.Data[2]), 0x02);

    // Unplugged: red, buttons off, and the read error of the vanished node in the status bar.
    QVERIFY(board.signal(SIGUSR1));
    QVERIFY(board.waitForLine(QStringLiteral("unplugged"), replyMs));
    since.restart();
    QTRY_VERIFY_WITH_TIMEOUT(!view.window->InterfaceDetected, appearMs);
    QTRY_VERIFY_WITH_TIMEOUT(view.red(), appearMs);
    qInfo("plugged in to lime %lld ms, click to the board %lld ms, click to the LED %lld ms, "
          "unplugged to red %lld ms (%s)",
          plugToLimeMs, clickToBoardMs, clickToLedMs, since.elapsed(),
          udevdRuns() ? "udevd" : "kernel events");
    QVERIFY(view.allButtonsEnabled(false));
    QTRY_VERIFY_WITH_TIMEOUT(view.lines().isEmpty(), appearMs);
    const QRegularExpression readError(QStringLiteral("^HID Error: Veltrac USB 256 (\\d+)$"));
    QTRY_VERIFY_WITH_TIMEOUT(readError.match(view.window->sbMain->PanelText(1)).hasMatch(),
                             replyMs);
    qInfo("status bar after unplugging: \"%s\"", qPrintable(view.window->sbMain->PanelText(1)));
    QVERIFY(view.button(17)->Down());

    // Plugged in again: lime, the pattern kept, and nothing sent until the next click.
    QVERIFY(board.signal(SIGUSR1));
    QVERIFY(board.waitForLine(QStringLiteral("plugged"), replyMs));
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    QVERIFY(view.allButtonsEnabled(true));
    QCOMPARE(view.lines(), QStringList(kBoardLine));
    QVERIFY(view.button(17)->Down());
    QCOMPARE(int(view.window->OutReport.Data[2]), 0x02);
    QVERIFY(board.waitForOpen(appearMs));
    QTest::mouseClick(view.button(8), Qt::LeftButton);
    QStringList beforeClick2;
    QVERIFY(board.waitForLine(outLine({{1, 0x01}, {2, 0x02}}), replyMs, &beforeClick2));
    QCOMPARE(outLines(beforeClick2), QStringList()); // the click's report is the first
    QTRY_COMPARE_WITH_TIMEOUT(view.litLeds(), QList<int>({8, 17}), replyMs);

    // Stopped for good: the window lets it go.
    QVERIFY(board.stop(replyMs));
    QTRY_VERIFY_WITH_TIMEOUT(view.red(), appearMs);
}

// Another HID device (another vendor) comes and goes: listed, then not; the binding stays.
void TestWindowOnBoard::unrelatedDeviceComesAndGoes() {
    BoardChild board;
    QVERIFY2(board.start(), qPrintable(board.errors()));
    SystemWindow view;
    QVERIFY(view.show());
    // Found at start-up, without any hot-plug event.
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    HidDevice* bound = view.window->MyHidDev;
    QVERIFY(bound);
    QVERIFY(board.waitForOpen(appearMs));

    const QString otherLine =
        QStringLiteral("Other Veltrac - VID=1235, PID=0001, Size=000C, Ver=") +
        BoardChild::listedRelease();
    {
        BoardChild other;
        QVERIFY2(other.start({"--vendor", "1235", "--name", "Other Veltrac"}),
                 qPrintable(other.errors()));
        QTRY_COMPARE_WITH_TIMEOUT(view.lines(), QStringList({kBoardLine, otherLine}), appearMs);
        QVERIFY(view.lime());
        QCOMPARE(view.window->MyHidDev, bound);
        QVERIFY(other.stop(replyMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.lines(), QStringList(kBoardLine), appearMs);
    QVERIFY(view.lime());
    QCOMPARE(view.window->MyHidDev, bound);

    // The binding still works both ways.
    QTest::mouseClick(view.button(255), Qt::LeftButton);
    QVERIFY(board.waitForLine(outLine({{31, 0x80}}), replyMs));
    QTRY_COMPARE_WITH_TIMEOUT(view.litLeds(), QList<int>{255}, replyMs);
    QVERIFY(view.window->sbMain->PanelText(1).isEmpty());
}

// The board's IDs without the marker in its name: listed, never bound.
void TestWindowOnBoard::markerlessBoardIsRed() {
    SystemWindow view;
    QVERIFY(view.show());
    BoardChild board;
    QVERIFY2(board.start({"--name", "Test board"}), qPrintable(board.errors()));
    const QString line = QStringLiteral("Test board - VID=1234, PID=0001, Size=000C, Ver=") +
                         BoardChild::listedRelease();
    QTRY_COMPARE_WITH_TIMEOUT(view.lines(), QStringList(line), appearMs);
    // Its events are sent first (udevd may finish another device's before, so it is let
    // settle), and the window reads them in order: once a device plugged in after it is
    // listed, every notification of its arrival has been handled.
    if (udevdRuns())
        QCOMPARE(QProcess::execute(QStringLiteral("udevadm"), {QStringLiteral("settle")}), 0);
    BoardChild later;
    QVERIFY2(later.start({"--vendor", "1235", "--name", "Other Veltrac"}),
             qPrintable(later.errors()));
    QTRY_COMPARE_WITH_TIMEOUT(view.lines().size(), 2, appearMs);
    QVERIFY(view.red());
    QVERIFY(!view.window->InterfaceDetected);
    QVERIFY(!view.window->MyHidDev);
    QVERIFY(view.allButtonsEnabled(false));
    QVERIFY(!view.device(QStringLiteral("Test board"))->IsCheckedOut());
}

// The board's IDs without the marker come while nothing is bound, then the board. The other
// device then sends reports: they must not light the LEDs, and the window holds it no longer.
void TestWindowOnBoard::markerlessDeviceNeverReachesTheLeds() {
    SystemWindow view;
    QVERIFY(view.show());
    BoardChild markerless;
    QVERIFY2(markerless.start(
                 {"--name", "Test board", "--no-echo", "--flood", "50", "--flood-time", "600"}),
             qPrintable(markerless.errors()));
    const QString line = QStringLiteral("Test board - VID=1234, PID=0001, Size=000C, Ver=") +
                         BoardChild::listedRelease();
    QTRY_COMPARE_WITH_TIMEOUT(view.lines(), QStringList(line), appearMs);
    QVERIFY(view.red());

    // Handled after every notification of the other's arrival (they come in order).
    BoardChild board;
    QVERIFY2(board.start(), qPrintable(board.errors()));
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    QVERIFY(board.waitForOpen(appearMs));
    HidDevice* other = view.device(QStringLiteral("Test board"));
    QVERIFY(other);
    QVERIFY(view.window->MyHidDev != other);
    QVERIFY(!other->IsCheckedOut());

    // Opened here, so it floods whoever else still reads it: 50 reports a second.
    QFile node(hidrawOf(QStringLiteral("Test board")));
    QVERIFY2(node.open(QIODevice::ReadOnly | QIODevice::Unbuffered), qPrintable(node.fileName()));
    QTest::mouseClick(view.button(17), Qt::LeftButton);
    QVERIFY(board.waitForLine(outLine({{2, 0x02}}), replyMs));
    QTRY_COMPARE_WITH_TIMEOUT(view.litLeds(), QList<int>{17}, replyMs);
    char report[64];
    QVERIFY(QTest::qWaitFor([&] { return node.read(report, sizeof report) == 64; }, replyMs));
    // It floods now, and only a reader of ours could hand its reports to the window.
    QVERIFY(!other->IsReading());
    QCOMPARE(view.litLeds(), QList<int>{17});
    QVERIFY(!other->IsCheckedOut());
    QCOMPARE(view.window->MyHidDev, view.device(QStringLiteral("Veltrac USB 256")));
}

// Ticks of a 20 ms timer on the window's thread until `done`, and the longest gap between two.
struct LoopWatch {
    int ticks = 0;
    qint64 longestGapMs = 0;
    qint64 elapsedMs = 0;

    static LoopWatch during(const std::function<bool()>& done, int timeoutMs) {
        LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            watch.longestGapMs = std::max(watch.longestGapMs, now - lastTick);
            lastTick = now;
            ++watch.ticks;
        });
        timer.start(20);
        // Polls: the loop runs the timer whose ticks are measured.
        while (!done() && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        watch.elapsedMs = clock.elapsed();
        // A loop that never ticked has one gap as long as the wait.
        watch.longestGapMs = std::max(watch.longestGapMs, watch.elapsedMs - lastTick);
        return watch;
    }
};

// The board sends as fast as it can for two seconds: the window's thread keeps running its
// timers, memory stays flat, and the LEDs end on the last report.
void TestWindowOnBoard::floodKeepsTheWindowResponsive() {
    int handled = 0; // outlives the window, whose device counts into it
    qint64 handlerNs = 0;
    SystemWindow view;
    QVERIFY(view.show());
    const LoopWatch quiet = LoopWatch::during([] { return false; }, 1000);
    const qint64 rssBefore = residentKiB();
    BoardChild board;
    QVERIFY2(board.start({"--no-echo", "--flood", "0", "--flood-time", "2"}),
             qPrintable(board.errors()));
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    // Count the reports the window handles, and the time its handler takes.
    HidDevice* bound = view.window->MyHidDev;
    QVERIFY(bound);
    bound->SetOnData([&, windowHandler = bound->OnData()](HidDevice* dev, quint8 id,
                                                          const quint8* data, quint16 size) {
        QElapsedTimer took;
        took.start();
        windowHandler(dev, id, data, size);
        handlerNs += took.nsecsElapsed();
        ++handled;
    });
    // The flood starts 50 ms after the window opens the board.
    QVERIFY(board.waitForOpen(appearMs));
    const qint64 uiCpuBefore = cpuMs(true), allCpuBefore = cpuMs(false);
    // Numbered reports repeat a5 too: only all 64 bytes of it are the flood's end.
    const auto floodEnded = [&] {
        return std::all_of(view.window->InReport.Data.begin(), view.window->InReport.Data.end(),
                           [](std::uint8_t b) { return b == 0xA5; });
    };
    const LoopWatch flooded = LoopWatch::during(floodEnded, 30000);
    const qint64 rssAfter = residentKiB();
    qInfo("flood CPU: window thread %lld ms, whole process %lld ms; %d reports handled, "
          "%lld us each",
          cpuMs(true) - uiCpuBefore, cpuMs(false) - allCpuBefore, handled,
          handled > 0 ? handlerNs / 1000 / handled : 0);
    qInfo("quiet: %d ticks in %lld ms, longest gap %lld ms; flood: %d ticks in %lld ms, longest "
          "gap %lld ms; VmRSS %lld -> %lld KiB",
          quiet.ticks, quiet.elapsedMs, quiet.longestGapMs, flooded.ticks, flooded.elapsedMs,
          flooded.longestGapMs, rssBefore, rssAfter);

    // The last report is all a5: bits 0, 2, 5 and 7 of every byte.
    QList<int> finalPattern;
    for (int n = 0; n < PayloadChannels; ++n) {
        if (0xA5 & (1 << (n % 8)))
            finalPattern << n;
    }
    QCOMPARE(view.litLeds(), finalPattern);
    QVERIFY(view.lime());
    // Under TCG the window's thread is nearly all taken by the reports (a few ticks where a
    // quiet loop has fifty a second); it must still run between batches, never stall for the
    // whole flood: the gap counts to the end of the wait, so a loop that never ran fails.
    QVERIFY(handled > 0);
    QVERIFY2(flooded.longestGapMs < 5000, qPrintable(QString::number(flooded.longestGapMs)));
    QVERIFY(rssBefore > 0 && rssAfter > 0);
    QVERIFY2(rssAfter - rssBefore < 64 * 1024,
             qPrintable(QStringLiteral("%1 -> %2 KiB").arg(rssBefore).arg(rssAfter)));
}

// The cable pulled while the board floods: the window goes red with the read's system code,
// keeps the user's pattern, and binds the board again when it returns, still flooding.
void TestWindowOnBoard::unpluggedDuringFlood() {
    SystemWindow view;
    QVERIFY(view.show());
    BoardChild board;
    QVERIFY2(board.start({"--no-echo", "--flood", "0", "--flood-time", "60"}),
             qPrintable(board.errors()));
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    QVERIFY(board.waitForOpen(appearMs));
    QTest::mouseClick(view.button(17), Qt::LeftButton);
    QVERIFY(board.waitForLine(outLine({{2, 0x02}}), replyMs));
    // Reports arrive: the flood's numbered reports light LEDs.
    QTRY_VERIFY_WITH_TIMEOUT(!view.litLeds().isEmpty(), replyMs);

    QVERIFY(board.signal(SIGUSR1));
    QVERIFY(board.waitForLine(QStringLiteral("unplugged"), replyMs));
    QTRY_VERIFY_WITH_TIMEOUT(view.red(), appearMs);
    const QRegularExpression readError(QStringLiteral("^HID Error: Veltrac USB 256 (\\d+)$"));
    QTRY_VERIFY_WITH_TIMEOUT(readError.match(view.window->sbMain->PanelText(1)).hasMatch(),
                             replyMs);
    QVERIFY(view.allButtonsEnabled(false));
    QVERIFY(view.button(17)->Down());

    QVERIFY(board.signal(SIGUSR1));
    QVERIFY(board.waitForLine(QStringLiteral("plugged"), replyMs));
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    QVERIFY(view.button(17)->Down());
    QCOMPARE(int(view.window->OutReport.Data[2]), 0x02);
    QTest::mouseClick(view.button(8), Qt::LeftButton);
    QVERIFY(board.waitForLine(outLine({{1, 0x01}, {2, 0x02}}), replyMs));
    QVERIFY(board.stop(replyMs));
    QTRY_VERIFY_WITH_TIMEOUT(view.red(), appearMs);
}

void TestWindowOnBoard::unprivilegedUser_data() {
    QTest::addColumn<bool>("nodeRootsOnly");
    QTest::newRow("node as udev left it") << false;
    QTest::newRow("node root's only") << true;
}

// The window run as an ordinary user (nobody, group plugdev): with udevd and our rule the node
// is its group's and the board works; without them (or the node made root's only) the kernel
// refuses the open, and the window is red, its buttons disabled, the remedy in the state's
// tooltip, and nothing reaches the board.
void TestWindowOnBoard::unprivilegedUser() {
    QFETCH(bool, nodeRootsOnly);
    if (getuid() != 0)
        QSKIP("needs root to switch users");
    const group* plugdev = getgrnam("plugdev");
    QVERIFY(plugdev);
    BoardChild board;
    QVERIFY2(board.start(), qPrintable(board.errors()));
    const bool refused = nodeRootsOnly || !udevdRuns();
    if (nodeRootsOnly) {
        QString node;
        QTRY_VERIFY_WITH_TIMEOUT(!(node = hidrawOf(QStringLiteral("Veltrac USB 256"))).isEmpty(),
                                 appearMs);
        // After udevd has applied the rule to the new node, or it would undo ours.
        if (udevdRuns())
            QCOMPARE(QProcess::execute(QStringLiteral("udevadm"), {QStringLiteral("settle")}), 0);
        QVERIFY(QFile::setPermissions(node, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(::chown(QFile::encodeName(node).constData(), 0, 0), 0);
    }

    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::SeparateChannels);
    viewer.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"),
                  QStringLiteral("--regid=%1").arg(plugdev->gr_gid),
                  QStringLiteral("--clear-groups"), QStringLiteral("--"),
                  QCoreApplication::applicationFilePath(), QStringLiteral("--unprivileged-view")});
    QVERIFY(viewer.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(viewer.state() == QProcess::NotRunning, 90000);
    const QString said = QString::fromUtf8(viewer.readAllStandardOutput());
    qInfo("unprivileged window (%s): %s", udevdRuns() ? "udevd and rule" : "no udevd",
          qPrintable(said.simplified()));
    QVERIFY2(viewer.exitStatus() == QProcess::NormalExit && viewer.exitCode() == 0,
             qPrintable(QString::fromUtf8(viewer.readAllStandardError())));
    QVERIFY2(said.contains(QStringLiteral("detected=1")), qPrintable(said));
    if (!refused) {
        QVERIFY2(said.contains(QStringLiteral("led17=1")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("status=\n")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("colour=#00ff00\nbuttons=1\nremedy=0\n")),
                 qPrintable(said));
        QVERIFY(board.waitForLine(outLine({{2, 0x02}}), replyMs));
    } else {
        QVERIFY2(said.contains(QStringLiteral("led17=0")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("status=HID Error: Veltrac USB 256 13\n")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("state=Interface USB 256 voies inaccessible\n"
                                              "colour=#ff0000\nbuttons=0\nremedy=1\n")),
                 qPrintable(said));
        QVERIFY2(outLines(board.pendingLines()).isEmpty(), "a write reached the board");
    }
}

// The window holds the board it binds: trellane-cli set is refused, names it and writes
// nothing; a second window shows who holds the board, keeps reading and sends nothing, and
// takes the board once the first one goes.
void TestWindowOnBoard::boardInUse() {
    BoardChild board;
    QVERIFY2(board.start(), qPrintable(board.errors()));
    auto first = std::make_unique<SystemWindow>();
    QVERIFY(first->show());
    QTRY_VERIFY_WITH_TIMEOUT(first->lime() && first->window->holdsBoard(), appearMs);
    QVERIFY(board.waitForOpen(appearMs));
    const QString holder = QStringLiteral("e2e_window_on_board (pid %1)").arg(::getpid());

    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-cli"),
              {QStringLiteral("set"), QStringLiteral("5")});
    QVERIFY(cli.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 60000));
    const QString said = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 3);
    QVERIFY2(said.contains(QStringLiteral("board in use by ") + holder), qPrintable(said));

    SystemWindow second;
    QVERIFY(second.show());
    QTRY_VERIFY_WITH_TIMEOUT(second.lime(), appearMs);
    QCOMPARE(second.window->sbMain->PanelText(0), QStringLiteral("carte utilisée par ") + holder);
    QVERIFY(second.allButtonsEnabled(false));
    // The second window's click sends nothing, so the first report the board gets is the
    // first window's, whose echo lights the LED in both: the second keeps reading.
    QTest::mouseClick(second.button(3), Qt::LeftButton);
    QTest::mouseClick(first->button(17), Qt::LeftButton);
    QStringList received;
    QTRY_VERIFY_WITH_TIMEOUT((received += outLines(board.pendingLines()), !received.isEmpty()),
                             replyMs);
    QCOMPARE(received, QStringList{outLine({{2, 0x02}})});
    QTRY_COMPARE_WITH_TIMEOUT(second.litLeds(), QList<int>{17}, replyMs);

    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(second.window->holdsBoard(), appearMs);
    QVERIFY(second.window->sbMain->PanelText(0).isEmpty());
    QVERIFY(second.allButtonsEnabled(true));
    QTest::mouseClick(second.button(3), Qt::LeftButton);
    QVERIFY(board.waitForLine(outLine({{0, 0x08}}), replyMs));
}

// "Poste de test..." over three boards in the kernel, one stuck low on 17 and coupled 40:41:
// one click, each board tested on its own thread, three verdicts in their colours.
void TestWindowOnBoard::stationTestsThreeBoards() {
    BoardChild first;
    BoardChild faulty;
    BoardChild third;
    QVERIFY2(first.start({QStringLiteral("--serial"), QStringLiteral("ST-1")}),
             qPrintable(first.errors()));
    QVERIFY2(faulty.start({QStringLiteral("--serial"), QStringLiteral("ST-2"),
                           QStringLiteral("--stuck-low"), QStringLiteral("17"),
                           QStringLiteral("--couple"), QStringLiteral("40:41")}),
             qPrintable(faulty.errors()));
    QVERIFY2(third.start({QStringLiteral("--serial"), QStringLiteral("ST-3")}),
             qPrintable(third.errors()));
    SystemWindow view;
    QVERIFY(view.show());
    QTRY_VERIFY_WITH_TIMEOUT(view.lime(), appearMs);
    QTest::keyClick(view.window.get(), Qt::Key_P, Qt::ControlModifier);
    StationWindow* station = view.window->stationWindow();
    QVERIFY(station);
    QTRY_COMPARE_WITH_TIMEOUT(station->rowCount(), 3, appearMs);
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(station->isUsable(row), appearMs);
    QTest::mouseClick(station->findChild<QPushButton*>(QStringLiteral("btnTestAll")),
                      Qt::LeftButton);
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(!station->isTesting(row), 120000);
    for (int row = 0; row < 3; ++row) {
        const bool pass =
            station->table()->item(row, StationWindow::ColSerial)->text() != QLatin1String("ST-2");
        StationVerdict* verdict = station->verdict(row);
        QCOMPARE(verdict->text(), pass ? QStringLiteral("RÉUSSI") : QStringLiteral("ÉCHEC"));
        const QImage image = verdict->grab().toImage();
        QCOMPARE(image.pixelColor(image.width() / 2, 3),
                 pass ? VerdictBanner::kPass : VerdictBanner::kFail);
        const QString faults = station->table()->item(row, StationWindow::ColFaults)->toolTip();
        QCOMPARE(faults.contains(QStringLiteral("17 bloquée à 0")), !pass);
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--unprivileged-view") == 0)
        return unprivilegedView();
    if (const QString missing = BoardChild::unavailable(); !missing.isEmpty()) {
        std::fprintf(stderr, "SKIP: %s (run through tools/vm/run-in-vm.sh)\n", qPrintable(missing));
        return skipStatus;
    }
    TestWindowOnBoard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowonboard.moc"
