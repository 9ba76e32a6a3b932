// SPDX-License-Identifier: MIT
#include "AppFonts.h"
#include "BoardLock.h"
#include "ReportImage.h"
#include "TCaptionLabel.h"
#include "TStatusBar.h"
#include "WindowRig.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cerrno>
#include <unistd.h>

namespace {
// Drives the real main window over a simulated backend and checks how it finds, binds, writes to,
// reads from and lets go of the board. A case changes the simulated devices, lets the event loop
// carry the news to the window, then compares the window's state, its device list and the reports
// the backend received. Plugging and unplugging take effect later, so those checks wait through
// settle or the QTRY macros; writes caused by a click are checked straight after it. Each case has
// its own WindowRig, so no devices carry over from one to the next.
const QString kDetected = QStringLiteral("Interface USB 256 voies détectée");
const QString kNotDetected = QStringLiteral("Interface USB 256 voies non détectée");
const QString kBoardLine =
    QStringLiteral("Veltrac USB 256 voies - VID=1234, PID=0001, Size=000C, Ver=0100");
const QColor kLime(0, 255, 0), kRed(255, 0, 0);

// Carries the board's IDs but a product name without the marker, so it passes the ID check and
// fails the name check.
SimulatedBackend::Device markerless(const QString& path = "sim:nomarker") {
    SimulatedBackend::Device dev = SimulatedBackend::board(path, "Test board");
    return dev;
}

// Builds a zero-filled report with the given bytes set. Indexes count from the byte in front of
// the data, so Data[n] is at index n + 1: button 17 is bit 1 of Data[2], which gives {3, 0x02}.
// Each index must be below size.
QByteArray expectedReport(std::initializer_list<std::pair<int, int>> bytes, int size = 65) {
    QByteArray report(size, '\0');
    for (auto [index, value] : bytes)
        report[index] = char(value);
    return report;
}

// What the window shows for a bound or an unbound board: the flag, the device it holds, the
// state label and the command buttons. Empty when all agree, else what does not.
QString stateMismatch(const WindowRig& rig, bool bound) {
    const TfmMain& window = *rig.window;
    // Naming the first disagreement, instead of returning a bool, lets QCOMPARE against an empty
    // string print what is wrong.
    if (window.InterfaceDetected != bound)
        return QStringLiteral("InterfaceDetected");
    if ((window.MyHidDev != nullptr) != bound)
        return QStringLiteral("MyHidDev");
    // Reading the pointer is fine here: the check above has already returned if a bound window
    // held no device.
    if (bound && !window.MyHidDev->IsCheckedOut())
        return QStringLiteral("MyHidDev not checked out");
    if (window.lblDeviceState->Caption() != (bound ? kDetected : kNotDetected))
        return QStringLiteral("label: ") + window.lblDeviceState->Caption();
    if (window.lblDeviceState->Color() != (bound ? kLime : kRed))
        return QStringLiteral("label colour: ") + window.lblDeviceState->Color().name();
    if (!rig.allButtonsEnabled(bound))
        return QStringLiteral("command buttons");
    return {};
}
} // namespace

class TestInterfaceLink : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other cases, so the fonts are registered before the first window is
    // built.
    void initTestCase() { AppFonts::Register(); }

    void startupWithBoard();
    void startupWithNothing();
    void plugAndUnplugWhileRunning();
    void identification_data();
    void identification();
    void productStringReadOnlyWhenIdsMatch();
    void markerlessDeviceEndsRed();
    void markerlessReplugsLeaveNoEntries();
    void replugCyclesThroughTheWindow();
    void identicalDevicesShowOnce();
    void unrelatedDeviceComesAndGoes();
    void forceEnumerationKeepsBinding();
    void clicksReachTheBoard();
    void patternKeptAcrossReplug();
    void longerOutputReportIsPadded();
    void failedWriteIsShown_data();
    void failedWriteIsShown();
    void boardThatCannotOpenStaysRed_data();
    void boardThatCannotOpenStaysRed();
    void readErrorInStatusBar();
    void unopenableBoardSaysWhy();
    void deviceTextIsPlain();
    void boardHeldByAnother();
};

void TestInterfaceLink::startupWithBoard() {
    WindowRig rig;
    // Plugged before the window is shown; show settles before it returns, so the checks below need
    // no waiting.
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QCOMPARE(stateMismatch(rig, true), QString());
    QCOMPARE(rig.lines(), QStringList(kBoardLine));
    QCOMPARE(rig.sim->writes("sim:board").size(), 0); // nothing is sent on binding
}

void TestInterfaceLink::startupWithNothing() {
    WindowRig rig;
    rig.show();
    QCOMPARE(stateMismatch(rig, false), QString());
    QVERIFY(rig.lines().isEmpty());
}

void TestInterfaceLink::plugAndUnplugWhileRunning() {
    WindowRig rig;
    rig.show();
    rig.sim->plug(SimulatedBackend::board());
    QTRY_VERIFY(rig.window->InterfaceDetected);
    // The whole state is polled again, since the flag checked above may turn true before the label
    // and the buttons follow.
    QTRY_COMPARE(stateMismatch(rig, true), QString());
    QCOMPARE(rig.lines(), QStringList(kBoardLine));

    rig.sim->unplug("sim:board");
    QTRY_VERIFY(!rig.window->InterfaceDetected);
    // The flag can drop before the list is rebuilt; settling lets the remaining steps finish
    // before the list and the count are read.
    rig.settle();
    QCOMPARE(stateMismatch(rig, false), QString());
    QVERIFY(rig.lines().isEmpty());
    QCOMPARE(rig.window->HidCtl1->Count(), 0);
}

void TestInterfaceLink::identification_data() {
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QVariant>("product");
    QTest::addColumn<bool>("target");
    // The marker is matched anywhere in the name and in any case, but it counts only together with
    // both IDs.
    QTest::newRow("marker in capitals") << 0x1234 << 0x0001 << QVariant("TEST VELTRAC 256") << true;
    QTest::newRow("marker inside a word") << 0x1234 << 0x0001 << QVariant("xVeLtRaCx") << true;
    QTest::newRow("no marker") << 0x1234 << 0x0001 << QVariant("Test board") << false;
    QTest::newRow("other vendor") << 0x1235 << 0x0001 << QVariant("veltrac") << false;
    QTest::newRow("other product") << 0x1234 << 0x0002 << QVariant("veltrac") << false;
    // An invalid QVariant stands for a name that cannot be read, which is different from an empty
    // name.
    QTest::newRow("unreadable name") << 0x1234 << 0x0001 << QVariant() << false;
}

void TestInterfaceLink::identification() {
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QVariant, product);
    QFETCH(bool, target);
    WindowRig rig;
    SimulatedBackend::Device dev = SimulatedBackend::board("sim:dev");
    dev.vendorId = quint16(vid);
    dev.productId = quint16(pid);
    // Keeps the two apart for the backend: no value when the name is unreadable, otherwise the
    // text, whatever it holds.
    dev.productString = product.isValid() ? std::optional(product.toString()) : std::nullopt;
    rig.sim->plug(dev);
    rig.show();
    // The device is counted even when it is not the board; being listed and being bound are
    // separate matters.
    QCOMPARE(rig.window->HidCtl1->Count(), 1);
    QCOMPARE(rig.window->IsTargetInterface(rig.window->HidCtl1->Device(0)), target);
    QCOMPARE(rig.window->lblDeviceState->Caption(), target ? kDetected : kNotDetected);
}

void TestInterfaceLink::productStringReadOnlyWhenIdsMatch() {
    WindowRig rig;
    rig.sim->plug(WindowRig::other("mouse", "Mouse"));
    rig.sim->plug(SimulatedBackend::board());
    HidDeviceController ctl(std::make_unique<SimulatedBackend>());
    // A controller of our own, so the window's list does not read the names first.
    auto* sim = static_cast<SimulatedBackend*>(ctl.Backend());
    sim->plug(WindowRig::other("mouse", "Mouse"));
    sim->plug(SimulatedBackend::board());
    // settle watches the rig's own backend, but it runs the events of the whole application, and
    // so the second controller's scan too.
    rig.settle();
    QCOMPARE(ctl.Count(), 2);
    QVERIFY(!rig.window->IsTargetInterface(ctl.Device(0)));
    // A vendor mismatch has to decide the matter before the name is asked for.
    QCOMPARE(sim->productStringReads("sim:mouse"), 0);
    QVERIFY(rig.window->IsTargetInterface(ctl.Device(1)));
    // Exactly one read: the scan itself did not fetch the name, and the check fetched it once.
    QCOMPARE(sim->productStringReads("sim:board"), 1);
}

// A device with the board's IDs but not its name is bound by the arrival handler, then
// dropped by the device-change handler; the window must not go on claiming it.
void TestInterfaceLink::markerlessDeviceEndsRed() {
    WindowRig rig;
    rig.show();
    rig.sim->plug(markerless());
    QTRY_VERIFY(rig.window->HidCtl1->Count() == 1);
    rig.settle();
    QCOMPARE(stateMismatch(rig, false), QString());
    // Losing the binding does not remove the device from the list; it stays there as long as it is
    // plugged in.
    QCOMPARE(rig.lines(), QStringList("Test board - VID=1234, PID=0001, Size=000C, Ver=0100"));
    // Let go, and checked in with it: no reader runs for it.
    QVERIFY(!rig.window->HidCtl1->Device(0)->IsCheckedOut());
    QCOMPARE(rig.sim->openHandles("sim:nomarker"), 0);
}

// Each time such a device comes while nothing is bound, the window checks it out and lets it
// go; once it is unplugged nothing of it may stay behind.
void TestInterfaceLink::markerlessReplugsLeaveNoEntries() {
    WindowRig rig;
    rig.sim->plug(WindowRig::other("mouse", "Mouse"));
    rig.show();
    for (int round = 0; round < 10; ++round) {
        rig.sim->plug(markerless());
        // The mouse stays throughout, so the count goes between 2 and 1, and an entry left behind
        // in one round would make a later wait fail.
        QTRY_COMPARE(rig.window->HidCtl1->Count(), 2);
        rig.settle();
        QVERIFY(!rig.window->InterfaceDetected);
        QCOMPARE(rig.sim->openHandles("sim:nomarker"), 0);
        rig.sim->unplug("sim:nomarker");
        QTRY_COMPARE(rig.window->HidCtl1->Count(), 1);
    }
    // A last pass, so that a late notification cannot add an entry after the final count.
    rig.settle();
    QCOMPARE(rig.window->HidCtl1->Count(), 1);
    QCOMPARE(rig.lines(), QStringList("Mouse - VID=046D, PID=C31C, Size=000C, Ver=0110"));
}

// The board comes and goes beside another device: bound again each time, its echo lighting the
// LEDs, and the other device's leaving changes nothing.
void TestInterfaceLink::replugCyclesThroughTheWindow() {
    WindowRig rig;
    rig.sim->plug(WindowRig::other("mouse", "Mouse"));
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    const QString mouseLine = "Mouse - VID=046D, PID=C31C, Size=000C, Ver=0110";
    QCOMPARE(rig.lines(), QStringList({mouseLine, kBoardLine}));
    for (int round = 0; round < 5; ++round) {
        QVERIFY(rig.window->InterfaceDetected);
        QVERIFY(rig.window->MyHidDev && rig.window->MyHidDev->IsCheckedOut());
        QTest::mouseClick(rig.button(round), Qt::LeftButton);
        // The buttons pressed in earlier rounds stay down across the replug, so the echoed byte
        // gains one bit per round: 1, 3, 7, 15, 31. In round 2, (2 << 2) - 1 = 7.
        QTRY_COMPARE(int(rig.window->InReport.Data[0]), (2 << round) - 1);

        rig.sim->unplug("sim:board");
        QTRY_VERIFY(!rig.window->InterfaceDetected);
        // The flag is among the first things to change; the buttons, the list and the count are
        // read after everything has run.
        rig.settle();
        QVERIFY(!rig.window->MyHidDev);
        QVERIFY(rig.allButtonsEnabled(false));
        QCOMPARE(rig.lines(), QStringList(mouseLine));
        QCOMPARE(rig.window->HidCtl1->Count(), 1);

        rig.sim->plug(SimulatedBackend::board());
        QTRY_VERIFY(rig.window->InterfaceDetected);
        rig.settle();
        QCOMPARE(rig.window->lblDeviceState->Caption(), kDetected);
        QVERIFY(rig.allButtonsEnabled(true));
        QCOMPARE(rig.lines(), QStringList({mouseLine, kBoardLine}));
        QCOMPARE(rig.window->HidCtl1->Count(), 2);
    }
    // Keeping the pointer lets the check below tell an untouched binding from one that was dropped
    // and made again.
    HidDevice* bound = rig.window->MyHidDev;
    rig.sim->unplug("sim:mouse");
    QTRY_COMPARE(rig.lines(), QStringList(kBoardLine));
    QCOMPARE(rig.window->MyHidDev, bound);
    QVERIFY(rig.window->InterfaceDetected);
    QCOMPARE(rig.window->HidCtl1->Count(), 1);
}

void TestInterfaceLink::identicalDevicesShowOnce() {
    WindowRig rig;
    rig.sim->plug(WindowRig::other("kbd1", "Keyboard"));
    // Differs from the first keyboard in path and in letter case only, and must not get a second
    // line; the spelling seen first is the one shown. The third keyboard's name differs, so it
    // keeps a line of its own.
    rig.sim->plug(WindowRig::other("kbd2", "KEYBOARD"));
    rig.sim->plug(WindowRig::other("kbd3", "Keyboard 2"));
    rig.show();
    QCOMPARE(rig.lines(), QStringList({"Keyboard - VID=046D, PID=C31C, Size=000C, Ver=0110",
                                       "Keyboard 2 - VID=046D, PID=C31C, Size=000C, Ver=0110"}));
}

void TestInterfaceLink::unrelatedDeviceComesAndGoes() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.sim->plug(WindowRig::other("mouse", "Mouse"));
    rig.show();
    HidDevice* bound = rig.window->MyHidDev;
    // Without this, the pointer comparisons below would also pass with nothing bound, null being
    // equal to null.
    QVERIFY(bound);
    QCOMPARE(rig.lines().size(), 2);

    rig.sim->unplug("sim:mouse");
    QTRY_COMPARE(rig.lines(), QStringList(kBoardLine));
    QVERIFY(rig.window->InterfaceDetected);
    QCOMPARE(rig.window->MyHidDev, bound);
    QCOMPARE(rig.window->lblDeviceState->Color(), kLime);

    rig.sim->plug(WindowRig::other("mouse", "Mouse"));
    QTRY_COMPARE(rig.lines().size(), 2);
    // The new scan has to keep the existing device object, since the window goes on using this
    // pointer.
    QCOMPARE(rig.window->MyHidDev, bound);
}

void TestInterfaceLink::forceEnumerationKeepsBinding() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    HidDevice* bound = rig.window->MyHidDev;
    QTest::mouseClick(rig.window->Button1, Qt::LeftButton);
    rig.settle();
    // The forced scan must recognise the board it already knows; a new object for the same path
    // would leave the window with a stale pointer.
    QCOMPARE(rig.window->MyHidDev, bound);
    QVERIFY(rig.window->InterfaceDetected);
    QCOMPARE(rig.lines(), QStringList(kBoardLine));
    QVERIFY(rig.allButtonsEnabled(true));
}

void TestInterfaceLink::clicksReachTheBoard() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    // Button 17 is bit 17 % 8 = 1 of data byte 17 / 8 = 2, hence 0x02 at index 3. There is no
    // waiting: the write reaches the backend within the click.
    QCOMPARE(rig.sim->writes("sim:board"), QList<QByteArray>{expectedReport({{3, 0x02}})});
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QCOMPARE(rig.sim->writes("sim:board").size(), 2);
    // The second click releases the button, and the board gets a complete report of zeros, not
    // just the change.
    QCOMPARE(rig.sim->writes("sim:board").last(), expectedReport({}));
}

void TestInterfaceLink::patternKeptAcrossReplug() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    // Button 8 is bit 0 of Data[1] and button 17 is bit 1 of Data[2], so the pattern spans two
    // bytes.
    QTest::mouseClick(rig.button(8), Qt::LeftButton);

    rig.sim->unplug("sim:board");
    QTRY_VERIFY(!rig.window->InterfaceDetected);
    // The buttons are disabled without a board but must keep their position, since they show the
    // pattern to be sent later.
    QVERIFY(rig.button(17)->Down() && rig.button(8)->Down());
    rig.sim->plug(SimulatedBackend::board());
    QTRY_VERIFY(rig.window->InterfaceDetected);
    rig.settle();
    QVERIFY(rig.button(17)->Down() && rig.button(8)->Down());
    QCOMPARE(int(rig.window->OutReport.Data[1]), 0x01);
    QCOMPARE(int(rig.window->OutReport.Data[2]), 0x02);
    QVERIFY(rig.sim->writes("sim:board").isEmpty()); // the new board has heard nothing yet

    // The first click after the replug sends the whole pattern, so the new board catches up with
    // buttons 8 and 17 as well as button 0.
    QTest::mouseClick(rig.button(0), Qt::LeftButton);
    QCOMPARE(rig.sim->writes("sim:board"),
             QList<QByteArray>{expectedReport({{1, 0x01}, {2, 0x01}, {3, 0x02}})});
}

void TestInterfaceLink::longerOutputReportIsPadded() {
    WindowRig rig;
    SimulatedBackend::Device board = SimulatedBackend::board();
    // The device asks for output reports of 80 bytes, longer than the usual 65. Button 255 is bit
    // 7 of Data[31], so index 32 holds 0x80 and everything after it up to byte 79 must be zero.
    board.caps = HidCaps{65, 80, 0, false};
    rig.sim->plug(board);
    rig.show();
    QTest::mouseClick(rig.button(255), Qt::LeftButton);
    QCOMPARE(rig.sim->writes("sim:board"), QList<QByteArray>{expectedReport({{32, 0x80}}, 80)});
}

// A write that fails says so, as a read error does; the user's pattern stays, and the next
// click that gets through sends all of it.
void TestInterfaceLink::boardThatCannotOpenStaysRed_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("why");
    QTest::newRow("no rights to the node")
        << int(SimulatedBackend::ErrorAccess) << "Accès refusé à la carte sim:board (erreur 13)";
    QTest::newRow("other open error")
        << int(SimulatedBackend::ErrorIo) << "La carte sim:board ne s'ouvre pas (erreur 5)";
}

// A board the window cannot open is never shown lime: red, its buttons disabled, why (and for
// missing rights the udev rule) in the state's tooltip; a click sends nothing and leaves the
// output report as it was. Once it opens, the window takes it without a replug.
void TestInterfaceLink::boardThatCannotOpenStaysRed() {
    QFETCH(int, code);
    QFETCH(QString, why);
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.sim->setOpenError("sim:board", quint32(code));
    rig.show();
    // Detection and access are separate: the flag is true although the board cannot be used, so
    // stateMismatch fits neither of its two cases here.
    QVERIFY(rig.window->InterfaceDetected);
    QCOMPARE(rig.window->lblDeviceState->Caption(),
             QStringLiteral("Interface USB 256 voies inaccessible"));
    QCOMPARE(rig.window->lblDeviceState->Color(), QColor(255, 0, 0));
    const QString tip = rig.window->accessProblem();
    // The message is turned into HTML with its spacing kept, so that the tooltip shows its line
    // breaks and any special characters literally.
    QCOMPARE(rig.window->lblDeviceState->toolTip(),
             Qt::convertFromPlainText(tip, Qt::WhiteSpacePre));
    QVERIFY2(tip.startsWith(why), qPrintable(tip));
    QCOMPARE(tip.contains(QStringLiteral("70-trellane.rules")),
             code == int(SimulatedBackend::ErrorAccess));
    QVERIFY(rig.allButtonsEnabled(false));
    // The dump is compared before and after the click, to show that a disabled button does not
    // change the pattern either.
    const QString dump = rig.window->FormatOutputDump();
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QCOMPARE(rig.window->FormatOutputDump(), dump);
    QVERIFY(rig.sim->writes("sim:board").isEmpty());

    // Nothing is replugged or clicked here; the window has to notice by itself that the board
    // opens now.
    rig.sim->setOpenError("sim:board", 0);
    QTRY_COMPARE(rig.window->lblDeviceState->Caption(),
                 QStringLiteral("Interface USB 256 voies détectée"));
    QCOMPARE(rig.window->lblDeviceState->Color(), QColor(0, 255, 0));
    QVERIFY(rig.window->lblDeviceState->toolTip().isEmpty());
    QVERIFY(rig.allButtonsEnabled(true));
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    // Exactly one write: the click made while the board was closed was dropped, not queued.
    QCOMPARE(rig.sim->writes("sim:board").size(), 1);
}

void TestInterfaceLink::failedWriteIsShown_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    // The fault name selects what failedWriteIsShown breaks, and the code is the number expected
    // at the end of the status text.
    QTest::newRow("board gone before the scan") << "gone" << int(SimulatedBackend::ErrorNoDevice);
    QTest::newRow("write fails") << "io" << int(SimulatedBackend::ErrorIo);
    QTest::newRow("output report length 0") << "zero length" << int(EMSGSIZE);
    // Shorter than the frame: refused, never sent as a cut image.
    QTest::newRow("output report length 33") << "short length" << int(EMSGSIZE);
}

void TestInterfaceLink::failedWriteIsShown() {
    QFETCH(QString, fault);
    QFETCH(int, code);
    WindowRig rig;
    SimulatedBackend::Device board = SimulatedBackend::board();
    // The report lengths belong to the device description, so they are set before it is plugged
    // in; the other faults are applied to a board already bound.
    if (fault == "zero length")
        board.caps = HidCaps{65, 0, 0, false};
    if (fault == "short length")
        board.caps = HidCaps{65, 33, 0, false};
    rig.sim->plug(board);
    rig.show();
    // Puts a first bit in the pattern before the gone and io faults are applied, so the later
    // checks can see that a failed write loses neither old nor new bits.
    QTest::mouseClick(rig.button(8), Qt::LeftButton);
    if (fault == "gone")
        rig.sim->unplug("sim:board"); // the window has not heard of it yet
    if (fault == "io")
        rig.sim->setWriteError("sim:board", SimulatedBackend::ErrorIo);
    rig.window->sbMain->SetPanelText(1, QString()); // whatever the reader said before
    // Counted after the fault is in place, so that only what the next click does is measured.
    const qsizetype writesBefore = rig.sim->writes("sim:board").size();

    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QCOMPARE(rig.window->sbMain->PanelText(1),
             QStringLiteral("HID Error: Veltrac USB 256 voies %1").arg(code));
    QCOMPARE(rig.sim->writes("sim:board").size(), writesBefore);
    QVERIFY(rig.button(17)->Down() && rig.button(8)->Down());
    // The new bit is in the output report although the write failed; the dump shows it too, as
    // Data[0] to Data[2] are 00, 01 and 02.
    QCOMPARE(int(rig.window->OutReport.Data[2]), 0x02);
    QVERIFY(rig.window->lblOuts->Caption().startsWith("00 01 02 "));

    // Ends both rows with a wrong report length here, as their faults belong to the device and
    // cannot be cleared.
    if (fault.endsWith("length"))
        return; // this board can never be written to
    if (fault == "gone") {
        // The loss has to be seen before the new board is plugged in; otherwise the wait after it
        // could pass on the old binding.
        QTRY_VERIFY(!rig.window->InterfaceDetected);
        rig.sim->plug(SimulatedBackend::board());
        QTRY_VERIFY(rig.window->InterfaceDetected);
        rig.settle();
    }
    rig.sim->setOpenError("sim:board", 0);
    rig.sim->setWriteError("sim:board", 0);
    QTest::mouseClick(rig.button(0), Qt::LeftButton);
    // Checked first because last() must not be called on an empty list.
    QVERIFY(!rig.sim->writes("sim:board").isEmpty());
    QCOMPARE(rig.sim->writes("sim:board").last(),
             expectedReport({{1, 0x01}, {2, 0x01}, {3, 0x02}}));
}

void TestInterfaceLink::readErrorInStatusBar() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    // The largest unsigned 32-bit value: handled as a signed number it would be shown as -1.
    rig.sim->injectReadError("sim:board", 4294967295u);
    QTRY_COMPARE(rig.window->sbMain->PanelText(1),
                 QStringLiteral("HID Error: Veltrac USB 256 voies 4294967295"));
    QVERIFY(rig.window->sbMain->PanelText(0).isEmpty());
    QVERIFY(rig.window->InterfaceDetected); // nothing else reacts to a read error
}

// Without access to its node the board cannot work; the status bar says so until it can.
void TestInterfaceLink::unopenableBoardSaysWhy() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.sim->setOpenError("sim:board", SimulatedBackend::ErrorAccess);
    rig.show();
    QTRY_COMPARE(rig.window->sbMain->PanelText(1),
                 QStringLiteral("HID Error: Veltrac USB 256 voies 13"));
    rig.sim->setOpenError("sim:board", 0);
    // The board was not replugged, so this report arrives only if the window tries to open the
    // device again after the first refusal.
    rig.sim->pushInput("sim:board", expectedReport({{1, 0x01}}));
    QTRY_COMPARE(int(rig.window->InReport.Data[0]), 0x01);
}

void TestInterfaceLink::deviceTextIsPlain() {
    WindowRig rig;
    // Markup, an entity and 300 characters outside Latin-1: the list and the status bar must show
    // all of it unchanged and uncut. The marker inside the tags still identifies the board.
    const QString product = "<b>Veltrac</b> &amp; " + QString(300, QChar(0x263A));
    rig.sim->plug(SimulatedBackend::board("sim:board", product));
    rig.show();
    QVERIFY(rig.window->InterfaceDetected);
    QCOMPARE(rig.lines(), QStringList(product + " - VID=1234, PID=0001, Size=000C, Ver=0100"));
    rig.sim->injectReadError("sim:board", 5);
    QTRY_COMPARE(rig.window->sbMain->PanelText(1), "HID Error: " + product + " 5");
}

// Another program holds the board: the window reads and says who, writes nothing, and takes
// the board when it is let go; then it holds it against others until the board goes.
void TestInterfaceLink::boardHeldByAnother() {
    QTemporaryDir dir;
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(dir.path()));
    // Clears the variable even when a failing check returns early. As locals are destroyed in
    // reverse order, the window and the other lock go first, then the variable, and the directory
    // last.
    auto unset = qScopeGuard([] { qunsetenv("TRELLANE_LOCK_DIR"); });
    BoardLock other;
    // Taken before the window exists, so the window's first attempt meets a lock already held.
    QCOMPARE(other.tryLock("sim:board"), BoardLock::Result::Taken);
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();

    QVERIFY(rig.window->InterfaceDetected);
    QVERIFY(!rig.window->holdsBoard());
    // Both locks live in this process, so the holder named is the test program itself with its own
    // pid.
    QCOMPARE(rig.window->sbMain->PanelText(0),
             QStringLiteral("carte utilisée par tst_interfacelink (pid %1)").arg(getpid()));
    QVERIFY(!rig.window->ActSelfTest->isEnabled());
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QVERIFY(!rig.button(17)->Down());
    // Reading does not need the lock: the report still reaches the window while its writes are
    // held back.
    rig.sim->pushInput("sim:board", expectedReport({{1, 0x01}}));
    QTRY_COMPARE(int(rig.window->InReport.Data[0]), 0x01);
    QCOMPARE(rig.sim->writes("sim:board"), QList<QByteArray>());

    other.unlock();
    // Nothing tells the window about the release, so the wait gives it time to find the lock free
    // by itself.
    QTRY_VERIFY(rig.window->holdsBoard());
    QCOMPARE(rig.window->sbMain->PanelText(0), QString());
    QCOMPARE(stateMismatch(rig, true), QString());
    QVERIFY(rig.window->ActSelfTest->isEnabled());
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    // One report in all: the click refused earlier was neither sent nor kept for later.
    QCOMPARE(rig.sim->writes("sim:board"), QList<QByteArray>{expectedReport({{3, 0x02}})});

    // Another device's coming makes the window scan again: the board stays its own.
    rig.sim->plug(WindowRig::other("mouse", "USB Mouse"));
    QTRY_COMPARE(rig.lines().size(), 2);
    QCOMPARE(other.tryLock("sim:board"), BoardLock::Result::Held);
    // The pid alone could not tell the two holders apart; the Held result above shows that the
    // window's lock is the one in the way.
    QCOMPARE(other.holder().pid, qint64(getpid()));

    rig.sim->unplug("sim:board");
    QTRY_VERIFY(!rig.window->InterfaceDetected);
    // No waiting here: by the time the flag has dropped, the window must have let go of the lock.
    QCOMPARE(other.tryLock("sim:board"), BoardLock::Result::Taken);
}

QTEST_MAIN(TestInterfaceLink)
#include "tst_interfacelink.moc"
