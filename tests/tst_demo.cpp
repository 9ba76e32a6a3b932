/*
 * Drives the demo's control window with simulated mouse clicks and checks what the main window
 * then shows: its device caption, device list, status bar and reports. Each test that opens
 * windows builds its own DemoRig, so no plugged device or refused access carries over to the next.
 * Reports and captions may change only after the event loop has run, so a test acts first and then
 * waits with a QTRY macro. Plain checks after such a wait rely on the awaited change having
 * brought the rest with it.
 */
#include "DemoControl.h"
#include "InputFlood.h"
#include "WindowRig.h"
#include "ReportImage.h"
#include "shell/AppFonts.h"
#include "shell/TCaptionLabel.h"
#include "shell/TStatusBar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <cstring>

namespace {
const QString kDetected = QStringLiteral("Interface USB 256 voies détectée");
const QString kNotDetected = QStringLiteral("Interface USB 256 voies non détectée");

// The demo as its program builds it: the window, then the control window plugging the board.
struct DemoRig : WindowRig {
    // The WindowRig base is built before the members, so sim already exists when it is handed to
    // DemoControl.
    DemoRig()
        : control(std::make_unique<DemoControl>(sim)) {}
    ~DemoRig() { control.reset(); } // before the window and its backend

    // Settles after the click. Tests that click channel buttons call QTest::mouseClick directly
    // and wait for the echo instead.
    void click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    QString state() const { return window->lblDeviceState->Caption(); }

    std::unique_ptr<DemoControl> control;
};

// Compares every byte of the two reports, so a single differing channel makes them unequal.
bool SameReport(const TReportImage& a, const TReportImage& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the fonts are registered before any window
    // is built.
    void initTestCase() { AppFonts::Register(); }

    void startsWithBoardBound();
    void boardButtonPlugsAndUnplugs();
    void otherDevicesListedButNotBound();
    void readErrorShown();
    void deniedAccessAfterReplug();
    void floodEndsOnEcho();
    void saveScreenshot();
};

void TestDemo::startsWithBoardBound() {
    DemoRig rig;
    rig.show();
    QCOMPARE(rig.control->windowTitle(), QStringLiteral("Démonstration"));
    QCOMPARE(rig.state(), kDetected);
    QCOMPARE(rig.lines().size(), 1);
    QCOMPARE(rig.control->btnBoard->text(), QStringLiteral("Débrancher la carte"));
    // The board echoes a command onto its LED.
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QTRY_VERIFY(ReadChannel(rig.window->InReport, ChannelTag(17)));
}

void TestDemo::boardButtonPlugsAndUnplugs() {
    DemoRig rig;
    rig.show();
    // The same button unplugs and plugs; its text names what the next click will do.
    rig.click(rig.control->btnBoard);
    QTRY_COMPARE(rig.state(), kNotDetected);
    QCOMPARE(rig.control->btnBoard->text(), QStringLiteral("Brancher la carte"));
    QVERIFY(rig.lines().isEmpty());
    rig.click(rig.control->btnBoard);
    QTRY_COMPARE(rig.state(), kDetected);
    QCOMPARE(rig.control->btnBoard->text(), QStringLiteral("Débrancher la carte"));
}

void TestDemo::otherDevicesListedButNotBound() {
    DemoRig rig;
    rig.show();
    // The bound board is unplugged first, so the two lines counted below can only come from the
    // other devices.
    rig.click(rig.control->btnBoard);
    rig.click(rig.control->btnUnrelatedDevice);
    rig.click(rig.control->btnUnmarkedBoard);
    QTRY_COMPARE(rig.lines().size(), 2);
    QVERIFY(rig.lines().filter(QStringLiteral("Test board - VID=1234, PID=0001")).size() == 1);
    QVERIFY(rig.lines().filter(QStringLiteral("USB Keyboard - VID=046D, PID=C31C")).size() == 1);
    // Being listed is not enough to be bound: with both devices plugged, the caption still reports
    // no board.
    QCOMPARE(rig.state(), kNotDetected);
    QCOMPARE(rig.control->btnUnmarkedBoard->text(),
             QStringLiteral("Débrancher la carte sans marqueur"));
    rig.click(rig.control->btnUnrelatedDevice);
    rig.click(rig.control->btnUnmarkedBoard);
    QTRY_VERIFY(rig.lines().isEmpty());
}

void TestDemo::readErrorShown() {
    DemoRig rig;
    rig.show();
    rig.click(rig.control->btnReadError);
    // The message ends in 5 here and in 13 when access is refused, which keeps the two failures
    // apart.
    QTRY_COMPARE(rig.window->sbMain->PanelText(1),
                 QStringLiteral("HID Error: Veltrac USB 256 voies 5"));
}

// Refusing access leaves the open board alone; the next plug fails with 13 until it is allowed.
void TestDemo::deniedAccessAfterReplug() {
    DemoRig rig;
    rig.show();
    rig.click(rig.control->btnDenyAccess);
    QVERIFY(rig.control->btnDenyAccess->isChecked());
    // The echo on channel 3 shows that the board opened before the refusal still answers.
    QTest::mouseClick(rig.button(3), Qt::LeftButton);
    QTRY_VERIFY(ReadChannel(rig.window->InReport, ChannelTag(3)));
    QVERIFY(rig.window->sbMain->PanelText(1).isEmpty());

    // The first click unplugs the board and the second plugs it back, which forces a new open
    // under the refusal.
    rig.click(rig.control->btnBoard);
    rig.click(rig.control->btnBoard);
    QTRY_COMPARE(rig.window->sbMain->PanelText(1),
                 QStringLiteral("HID Error: Veltrac USB 256 voies 13"));
    QCOMPARE(rig.state(), kDetected); // recognised, only not readable

    rig.click(rig.control->btnDenyAccess);
    QVERIFY(!rig.control->btnDenyAccess->isChecked());
    rig.click(rig.control->btnBoard);
    rig.click(rig.control->btnBoard);
    // Channel 4 is used because channel 3 was already lit earlier in this test and could not prove
    // a fresh echo.
    QTest::mouseClick(rig.button(4), Qt::LeftButton);
    QTRY_VERIFY(ReadChannel(rig.window->InReport, ChannelTag(4)));
}

// The flood runs on its own thread, changes the LEDs, and leaves them on the board's echo.
void TestDemo::floodEndsOnEcho() {
    DemoRig rig;
    rig.show();
    QTest::mouseClick(rig.button(200), Qt::LeftButton);
    // Both reports must agree before the flood starts, so that a later difference comes from the
    // flood and not from a pending echo.
    QTRY_VERIFY(SameReport(rig.window->InReport, rig.window->OutReport));

    // The spy is attached before the click, so the signal cannot be missed however soon the flood
    // ends.
    QSignalSpy finished(rig.control->Flood, &InputFlood::finished);
    rig.click(rig.control->btnFlood);
    QVERIFY(!rig.control->btnFlood->isEnabled());
    QTRY_VERIFY(!SameReport(rig.window->InReport, rig.window->OutReport)); // the pattern moves
    // Allows 20 seconds, since the default wait of 5 could be too short for the flood.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // Reads the first argument of the single finished signal. A value that does not convert gives
    // 0 and fails the check.
    QVERIFY(finished.at(0).at(0).toULongLong() >= 1000);
    // Waits again, because the last echo may arrive after the finished signal.
    QTRY_VERIFY(SameReport(rig.window->InReport, rig.window->OutReport));
    QVERIFY(rig.control->btnFlood->isEnabled());
    QVERIFY(rig.control->lblFlood->text().startsWith(QStringLiteral("Inondation : ")));
    QCOMPARE(rig.sim->closedDuringRead(), 0);
}

// With TRELLANE_MAIN_SCREENSHOT set to a file name, saves a picture of the main window there:
// the virtual board bound and a few echoed commands lit.
void TestDemo::saveScreenshot() {
    const QString path = qEnvironmentVariable("TRELLANE_MAIN_SCREENSHOT");
    // An unset variable reads as empty too. QSKIP leaves the function, so no window is built in an
    // ordinary run.
    if (path.isEmpty())
        QSKIP("TRELLANE_MAIN_SCREENSHOT not set");
    DemoRig rig;
    rig.window->move(0, 0);
    rig.show();
    // Lights 21 channels: both ends, 0 and 255, the multiples of 17 between them, and 5, 15, 30,
    // 45 and 60. The clicks do not wait for one another; the comparison below waits for all the
    // echoes together.
    for (const int channel : {0,   5,   17,  34,  51,  68,  85, 102, 119, 136, 153,
                              170, 187, 204, 221, 238, 255, 15, 30,  45,  60})
        QTest::mouseClick(rig.button(channel), Qt::LeftButton);
    QTRY_VERIFY(SameReport(rig.window->InReport, rig.window->OutReport));
    rig.settle();
    // The picture format follows the file name's suffix. save() returns false for an unknown
    // suffix or an unwritable path, which fails the test.
    QVERIFY(rig.window->grab().save(path));
}

// The tests show widgets, so this main creates a full QApplication.
QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
