// SPDX-License-Identifier: MIT
#include "../shell/WindowRig.h"
#include "AppFonts.h"
#include "BoardBinding.h"
#include "DemoControl.h"
#include "FaultPanel.h"
#include "HidError.h"
#include "InputFlood.h"
#include "Journal.h"
#include "ReportImage.h"
#include "TCaptionLabel.h"
#include "TStatusBar.h"
#include "kwLed.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSysInfo>
#include <QTextDocument>

#include <cstring>

namespace {
// The tests read the caption of the state label to tell whether the window has taken the board.
const QString kDetected = QStringLiteral("Interface USB 256 voies détectée");
const QString kNotDetected = QStringLiteral("Interface USB 256 voies non détectée");

// The demo as its program builds it: the window, then the control window plugging the board.
struct DemoRig : WindowRig {
    // The base class is built first, so the simulated backend already exists when the control
    // window receives it.
    DemoRig()
        : control(std::make_unique<DemoControl>(sim)) {}
    ~DemoRig() { control.reset(); } // before the window and its backend

    // Sends a real mouse click and lets the windows settle before the caller looks at the result.
    void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    QString state() const { return window->lblDeviceState->Caption(); }

    // The acknowledgment LEDs that are lit.
    QList<int> lit() const {
        // Collected in ascending order, so the expected lists must be sorted too: clicking 200
        // with a couple 200:7 gives {7, 200}.
        QList<int> on;
        for (int n = 0; n < 256; ++n) {
            if (window->findChild<TkwLed*>(QStringLiteral("Led_%1").arg(n))->LedOn())
                on.append(n);
        }
        return on;
    }
    FaultPanel* faults() const { return control->faults(); }
    // Types into a field of the fault panel as a user does, replacing what it held.
    static void type(QWidget* field, const QString& text) {
        // Goes through key events rather than setText(), so the field handles the input as it
        // would a user's. An empty text just clears the field.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    // Counts the writes to the board's own path, so other plugged devices do not disturb the
    // number.
    int boardWrites() const { return sim->writes(DemoControl::Board().path).size(); }

    std::unique_ptr<DemoControl> control;
};

// Compares the raw bytes, so a difference anywhere in the image counts.
bool SameReport(const TReportImage& a, const TReportImage& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so the fonts are registered before the first window is built.
    void initTestCase() { AppFonts::Register(); }

    void startsWithBoardBound();
    void boardButtonPlugsAndUnplugs();
    void otherDevicesListedButNotBound();
    void readErrorShown();
    void deniedAccessAfterReplug();
    void floodEndsOnEcho();
    void faultsChangeWhatLights_data();
    void faultsChangeWhatLights();
    void lateAcknowledgmentsLightLate();
    void stagedAcknowledgmentsReachTheBoard();
    void badFaultTextIsRefused_data();
    void badFaultTextIsRefused();
    void faultsSurviveReplugUntilCleared();
};

void TestDemo::startsWithBoardBound() {
    DemoRig rig;
    rig.show();
    QCOMPARE(rig.control->windowTitle(), QStringLiteral("Démonstration"));
    QCOMPARE(rig.state(), kDetected);
    // One line: the control window has plugged the board and nothing else.
    QCOMPARE(rig.lines().size(), 1);
    QCOMPARE(rig.control->btnBoard->text(), QStringLiteral("Débrancher la carte"));
    // The board echoes a command onto its LED.
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    // The echo arrives through the event loop some time after the click, hence the polling.
    QTRY_VERIFY(ReadChannel(rig.window->InReport, ChannelTag(17)));
}

void TestDemo::boardButtonPlugsAndUnplugs() {
    DemoRig rig;
    rig.show();
    // The board starts plugged, so the first click unplugs it. The button's text names what the
    // next click will do, not the current state.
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
    // With the real board gone, the list can only hold the two other devices, and a detected state
    // would mean that one of them was wrongly bound.
    rig.click(rig.control->btnBoard);
    rig.click(rig.control->btnUnrelatedDevice);
    rig.click(rig.control->btnUnmarkedBoard);
    // Both lines must have arrived before the filters below look for them.
    QTRY_COMPARE(rig.lines().size(), 2);
    QVERIFY(rig.lines().filter(QStringLiteral("Test board - VID=1234, PID=0001")).size() == 1);
    QVERIFY(rig.lines().filter(QStringLiteral("USB Keyboard - VID=046D, PID=C31C")).size() == 1);
    QCOMPARE(rig.state(), kNotDetected);
    QCOMPARE(rig.control->btnUnmarkedBoard->text(),
             QStringLiteral("Débrancher la carte sans marqueur"));
    // The same buttons unplug the devices again, which must empty the list.
    rig.click(rig.control->btnUnrelatedDevice);
    rig.click(rig.control->btnUnmarkedBoard);
    QTRY_VERIFY(rig.lines().isEmpty());
}

void TestDemo::readErrorShown() {
    DemoRig rig;
    rig.show();
    rig.click(rig.control->btnReadError);
    // The system's own code for a failed transfer: EIO (5) on Linux, ERROR_GEN_FAILURE (31)
    // on Windows.
    QTRY_COMPARE(rig.window->sbMain->PanelText(1),
                 QStringLiteral("HID Error: Veltrac USB 256 voies %1")
                     .arg(HidError::of(HidError::Meaning::Io).code()));
}

// Refusing access leaves the open board alone; the next plug fails with the system's
// access-denied code until it is allowed.
void TestDemo::deniedAccessAfterReplug() {
    DemoRig rig;
    rig.show();
    rig.click(rig.control->btnDenyAccess);
    QVERIFY(rig.control->btnDenyAccess->isChecked());
    // The board was opened before access was refused, so it must still take a command and echo it.
    QTest::mouseClick(rig.button(3), Qt::LeftButton);
    QTRY_VERIFY(ReadChannel(rig.window->InReport, ChannelTag(3)));
    QVERIFY(rig.window->sbMain->PanelText(1).isEmpty());

    // Plugged again, the board is refused as the kernel refuses a node without the rights:
    // red, the buttons disabled, why and the remedy in the state's tooltip and the journal.
    rig.click(rig.control->btnBoard);
    // The first click unplugged the board. This one plugs it in again, and it is the new opening
    // that is refused.
    rig.click(rig.control->btnBoard);
    // EACCES (13) on Linux, ERROR_ACCESS_DENIED (5) on Windows.
    QTRY_COMPARE(rig.window->sbMain->PanelText(1),
                 QStringLiteral("HID Error: Veltrac USB 256 voies %1")
                     .arg(HidError::of(HidError::Meaning::AccessDenied).code()));
    QTRY_COMPARE(rig.state(), QStringLiteral("Interface USB 256 voies inaccessible"));
    QCOMPARE(rig.window->lblDeviceState->Color(), QColor(255, 0, 0));
    // The colour property alone does not prove that the label is painted so. A pixel near the
    // corner of the rendered label does.
    const QImage shown = rig.window->lblDeviceState->grab().toImage();
    QCOMPARE(shown.pixelColor(2, 2), QColor(255, 0, 0));
    const QString tip = rig.window->accessProblem();
    // The tooltip is rich text made from the plain message, with its line breaks and spaces kept.
    QCOMPARE(rig.window->lblDeviceState->toolTip(),
             Qt::convertFromPlainText(tip, Qt::WhiteSpacePre));
    // The remedy is the system's own: the udev rule on Linux, the program that holds the board
    // on Windows, where every user may open it.
    const QString remedy = QSysInfo::kernelType() == QLatin1String("winnt")
                               ? QStringLiteral("Un autre programme la tient pour lui seul")
                               : QStringLiteral("70-trellane.rules");
    QVERIFY2(tip.startsWith(QStringLiteral("Accès refusé à la carte sim:board (erreur %1)")
                                .arg(HidError::of(HidError::Meaning::AccessDenied).code())) &&
                 tip.contains(remedy),
             qPrintable(tip));
    QVERIFY(!rig.window->ActSelfTest->isEnabled());
    // Taken before the click on a disabled button, to show that it neither changes the output
    // image nor sends anything to the board.
    const int writes = rig.boardWrites();
    const QString dump = rig.window->FormatOutputDump();
    QVERIFY(!rig.button(4)->isEnabled());
    QTest::mouseClick(rig.button(4), Qt::LeftButton);
    QCOMPARE(rig.window->FormatOutputDump(), dump);
    QCOMPARE(rig.boardWrites(), writes);
    int remedies = 0;
    // contains() adds 1 for each journal entry that mentions the remedy.
    for (int i = 0; i < rig.window->journal()->size(); ++i)
        remedies += rig.window->journal()->at(i).text.contains(remedy);
    QCOMPARE(remedies, 1); // once, not at every retry
    // Two retries later (each one a stateChanged of the binding), still one.
    QSignalSpy retries(rig.window->binding(), &BoardBinding::stateChanged);
    QTRY_VERIFY(retries.size() >= 2);
    remedies = 0;
    for (int i = 0; i < rig.window->journal()->size(); ++i)
        remedies += rig.window->journal()->at(i).text.contains(remedy);
    QCOMPARE(remedies, 1);

    // Access given back (the rule installed): the window takes the board at its next try.
    rig.click(rig.control->btnDenyAccess);
    QVERIFY(!rig.control->btnDenyAccess->isChecked());
    // The board is not plugged again here: the window's own retry has to succeed.
    QTRY_COMPARE(rig.state(), kDetected);
    QVERIFY(rig.window->lblDeviceState->toolTip().isEmpty());
    // A click on a disabled button is lost, as shown above, so wait until it is enabled.
    QTRY_VERIFY(rig.button(4)->isEnabled());
    QTest::mouseClick(rig.button(4), Qt::LeftButton);
    QTRY_VERIFY(ReadChannel(rig.window->InReport, ChannelTag(4)));
}

// The flood runs on its own thread, changes the LEDs, and leaves them on the board's echo.
void TestDemo::floodEndsOnEcho() {
    DemoRig rig;
    rig.show();
    QTest::mouseClick(rig.button(200), Qt::LeftButton);
    QTRY_VERIFY(SameReport(rig.window->InReport, rig.window->OutReport));

    QSignalSpy finished(rig.control->flood(), &InputFlood::finished);
    // Not rig.click: its settling may last the whole flood on a loaded machine, and the button
    // is enabled again by then.
    QTest::mouseClick(rig.control->btnFlood, Qt::LeftButton);
    QVERIFY(!rig.control->btnFlood->isEnabled());
    QTRY_VERIFY(!SameReport(rig.window->InReport, rig.window->OutReport)); // the pattern moves
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QVERIFY(finished.at(0).at(0).toULongLong() >= 1000);
    QTRY_VERIFY(SameReport(rig.window->InReport, rig.window->OutReport));
    QVERIFY(rig.control->btnFlood->isEnabled());
    QVERIFY(rig.control->lblFlood->text().startsWith(QStringLiteral("Inondation : ")));
    QCOMPARE(rig.sim->closedDuringRead(), 0);
}

// The first four columns are typed as text into the panel; an empty one means no such fault. The
// last column lists the lit LEDs in ascending order.
void TestDemo::faultsChangeWhatLights_data() {
    QTest::addColumn<QString>("stuckLow");
    QTest::addColumn<QString>("stuckHigh");
    QTest::addColumn<QString>("couples");
    QTest::addColumn<QString>("dropPercent");
    QTest::addColumn<bool>("noEcho");
    QTest::addColumn<QList<int>>("clicked");
    QTest::addColumn<QList<int>>("lit");
    const QList<int> none;
    QTest::newRow("healthy") << ""
                             << ""
                             << ""
                             << "0" << false << QList<int>{3, 4} << QList<int>{3, 4};
    QTest::newRow("stuck low") << "3"
                               << ""
                               << ""
                               << "0" << false << QList<int>{3, 4} << QList<int>{4};
    // Both ends of a range belong to it: 40 and 47 stay dark, while 39 and 48 just outside light
    // up.
    QTest::newRow("stuck low, a range and a list")
        << "40-47, 100"
        << ""
        << ""
        << "0" << false << QList<int>{39, 40, 47, 48, 100} << QList<int>{39, 48};
    // Channel 17 lights although it is not clicked, because the answer to channel 3 carries the
    // whole board.
    QTest::newRow("stuck high") << ""
                                << "17"
                                << ""
                                << "0" << false << QList<int>{3} << QList<int>{3, 17};
    QTest::newRow("coupled") << ""
                             << ""
                             << "40:41"
                             << "0" << false << QList<int>{40} << QList<int>{40, 41};
    // Couples are separated by a space. The couple 1:2 stays idle, as its source is not clicked.
    QTest::newRow("two couples") << ""
                                 << ""
                                 << "1:2 200:7"
                                 << "0" << false << QList<int>{200} << QList<int>{7, 200};
    // The stuck channel wins over the couple: 40 is on but 41 remains dark.
    QTest::newRow("stuck low over a couple") << "41"
                                             << ""
                                             << "40:41"
                                             << "0" << false << QList<int>{40} << QList<int>{40};
    QTest::newRow("no echo") << ""
                             << ""
                             << ""
                             << "0" << true << QList<int>{3} << none;
    // At 100 percent no acknowledgment gets through, so the outcome does not depend on chance.
    QTest::newRow("every acknowledgment lost") << ""
                                               << ""
                                               << ""
                                               << "100" << false << QList<int>{3, 9} << none;
}

// Faults typed into the control window change what the main window's LEDs show.
void TestDemo::faultsChangeWhatLights() {
    QFETCH(QString, stuckLow);
    QFETCH(QString, stuckHigh);
    QFETCH(QString, couples);
    QFETCH(QString, dropPercent);
    QFETCH(bool, noEcho);
    QFETCH(QList<int>, clicked);
    QFETCH(QList<int>, lit);
    DemoRig rig;
    rig.show();
    FaultPanel* panel = rig.faults();
    DemoRig::type(panel->edtStuckLow, stuckLow);
    DemoRig::type(panel->edtStuckHigh, stuckHigh);
    DemoRig::type(panel->edtCouples, couples);
    DemoRig::type(panel->spnDropAcks, dropPercent);
    if (noEcho)
        rig.click(panel->chkNoEcho);
    rig.click(panel->btnApplyFaults);
    // Must cover all the fault columns of the table: the panel announces applied faults exactly
    // when at least one is set.
    const bool healthy = stuckLow.isEmpty() && stuckHigh.isEmpty() && couples.isEmpty() &&
                         dropPercent == QLatin1String("0") && !noEcho;
    QCOMPARE(panel->lblFaults->text().startsWith(QStringLiteral("Défauts appliqués : ")), !healthy);

    for (int channel : clicked)
        QTest::mouseClick(rig.button(channel), Qt::LeftButton);
    // One write for each click. Waiting for all of them keeps the LEDs from being judged on a
    // half-sent command.
    QTRY_COMPARE(rig.boardWrites(), clicked.size());
    // Darkness cannot be polled for: the LEDs are dark from the start, so the check would pass
    // before an answer had time to come.
    if (lit.isEmpty()) {
        // The board queues its answer at the write: with none pending, and every report in
        // flight handed to the window, nothing is coming.
        QCOMPARE(rig.sim->pendingInput(DemoControl::Board().path), 0);
        rig.settle();
        QCOMPARE(rig.lit(), lit);
    } else {
        QTRY_COMPARE(rig.lit(), lit);
    }
    // The faults alter the board's answer, not the command: the last clicked channel is on in the
    // output image even where its LED is dark.
    QVERIFY(ReadChannel(rig.window->OutReport, ChannelTag(clicked.last())));
}

// The panel's staged acknowledgments reach the simulated board, and the LEDs end on the new one.
void TestDemo::stagedAcknowledgmentsReachTheBoard() {
    DemoRig rig;
    rig.show();
    DemoRig::type(rig.faults()->spnAckStages, QStringLiteral("200"));
    rig.click(rig.faults()->btnApplyFaults);
    // Checks that the typed value has reached the simulated board before any command depends on
    // it.
    QCOMPARE(rig.sim->boardFaults(DemoControl::Board().path).ackStagesMs, 200);
    QCOMPARE(rig.faults()->lblFaults->text(),
             QStringLiteral("Défauts appliqués : acquittements en deux temps (200 ms)."));
    QTest::mouseClick(rig.button(9), Qt::LeftButton);
    QTRY_COMPARE(rig.lit(), QList<int>{9});
}

void TestDemo::lateAcknowledgmentsLightLate() {
    DemoRig rig;
    rig.show();
    DemoRig::type(rig.faults()->spnAckDelay, QStringLiteral("3000"));
    rig.click(rig.faults()->btnApplyFaults);
    QCOMPARE(rig.sim->boardFaults(DemoControl::Board().path).ackDelayMs, 3000);
    QTest::mouseClick(rig.button(9), Qt::LeftButton);
    // The command must have been sent first. Otherwise the dark LEDs below would show an unsent
    // command rather than a delayed answer.
    QTRY_COMPARE(rig.boardWrites(), 1);
    // Settling has to take less than the 3000 ms delay, or the answer could already be there.
    rig.settle();
    QVERIFY(rig.lit().isEmpty());
    // The limit leaves ample room beyond the 3 seconds of the delay.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lit(), QList<int>{9}, 15000);
}

// The field column is the object name of the edit to fill, and the message column is a fragment
// that the panel's refusal must contain.
void TestDemo::badFaultTextIsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Channel 3 is valid, but one bad item refuses the whole entry. The message names the item at
    // fault, 256.
    QTest::newRow("channel past the last") << "edtStuckLow"
                                           << "3,256"
                                           << "Voies bloquées à 0 : « 256 » n'est ni une voie";
    QTest::newRow("backwards range") << "edtStuckHigh"
                                     << "47-40"
                                     << "« 47-40 »";
    QTest::newRow("not a number") << "edtStuckLow"
                                  << "trois"
                                  << "« trois »";
    // A number parser would accept the sign, but the panel does not.
    QTest::newRow("signed") << "edtStuckLow"
                            << "+3"
                            << "« +3 »";
    // Valid by itself. It clashes with channel 5, which the test has already applied as stuck low.
    QTest::newRow("stuck both ways") << "edtStuckHigh"
                                     << "5"
                                     << "La voie 5 ne peut pas être bloquée à la fois à 0 et à 1.";
    QTest::newRow("couple to itself") << "edtCouples"
                                      << "4:4"
                                      << "« 4:4 » n'est pas un couple";
    QTest::newRow("couple without its other end") << "edtCouples"
                                                  << "40"
                                                  << "« 40 »";
    QTest::newRow("three ends") << "edtCouples"
                                << "1:2:3"
                                << "« 1:2:3 »";
}

// A bad entry says why, keeps the text to correct, and leaves the faults already applied.
void TestDemo::badFaultTextIsRefused() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    DemoRig rig;
    rig.show();
    FaultPanel* panel = rig.faults();
    // Applies a valid fault first, so there is a known state that the refused entry must leave
    // alone.
    DemoRig::type(panel->edtStuckLow, QStringLiteral("5"));
    rig.click(panel->btnApplyFaults);
    QCOMPARE(rig.sim->boardFaults(DemoControl::Board().path).stuckLow, std::vector<int>{5});

    auto* edit = panel->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // Typing replaces the field's content, so the stuck-low rows repeat the 5 in front: "3,256" is
    // entered as "5,3,256". The other rows leave that field at 5.
    DemoRig::type(edit, (field == QLatin1String("edtStuckLow") ? QStringLiteral("5,") : QString()) +
                            text);
    rig.click(panel->btnApplyFaults);
    QVERIFY2(panel->lblFaults->text().contains(message), qPrintable(panel->lblFaults->text()));
    QVERIFY(panel->lblFaults->text().endsWith(QStringLiteral("Défauts inchangés.")));
    QVERIFY(edit->text().endsWith(text));
    // Read back from the simulated board, so this checks what is in force and not just what the
    // panel says.
    const auto faults = rig.sim->boardFaults(DemoControl::Board().path);
    QCOMPARE(faults.stuckLow, std::vector<int>{5});
    QVERIFY(faults.stuckHigh.empty() && faults.couples.empty());
    // The board still answers with the faults applied before.
    QTest::mouseClick(rig.button(5), Qt::LeftButton);
    // Channel 5 is commanded too but must stay dark, so only 6 lights.
    QTest::mouseClick(rig.button(6), Qt::LeftButton);
    QTRY_COMPARE(rig.lit(), QList<int>{6});
}

// The backend plugs a healthy board; the panel gives it back its faults until they are cleared.
void TestDemo::faultsSurviveReplugUntilCleared() {
    DemoRig rig;
    rig.show();
    FaultPanel* panel = rig.faults();
    DemoRig::type(panel->edtStuckLow, QStringLiteral("3"));
    // The Return key in the field applies the faults, with no click on the button.
    QTest::keyClick(panel->edtStuckLow, Qt::Key_Return);
    rig.click(rig.control->btnBoard);
    rig.click(rig.control->btnBoard);
    QTRY_COMPARE(rig.state(), kDetected);
    // Channel 3 stays dark after the replug, which shows that the panel has applied its fault to
    // the newly plugged board.
    QTest::mouseClick(rig.button(3), Qt::LeftButton);
    QTest::mouseClick(rig.button(4), Qt::LeftButton);
    QTRY_COMPARE(rig.lit(), QList<int>{4});

    rig.click(panel->btnClearFaults);
    QVERIFY(panel->edtStuckLow->text().isEmpty());
    QCOMPARE(panel->lblFaults->text(), QStringLiteral("Aucun défaut."));
    QTest::mouseClick(rig.button(5), Qt::LeftButton);
    // Channel 3 lights without another click: its command was still on, and the answer to channel
    // 5 now shows it because the fault is gone.
    QTRY_COMPARE(rig.lit(), (QList<int>{3, 4, 5}));
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
