// SPDX-License-Identifier: MIT
#include "../shell/WindowRig.h"

#include "AppStartup.h"
#include "BackgroundStore.h"
#include "BoardBinding.h"
#include "BoardLock.h"
#include "HistoryWindow.h"
#include "Journal.h"
#include "JournalWindow.h"
#include "ResultGrid.h"
#include "ResultStore.h"
#include "SelfTestDialog.h"
#include "TSpeedButton.h"
#include "TStatusBar.h"
#include "VerdictBanner.h"
#include "kwLed.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>

namespace {
// A ceiling, not a delay: the waits that use it return as soon as their condition holds.
constexpr int kRunTimeoutMs = 120'000;
// The failed run's note: a comma and quotes, which CSV must quote.
const QString kRunNote = QStringLiteral("lot 48, \"essai\"");

// The warning puts the missing name in the test's output before the null pointer reaches a caller,
// many of which use the result straight away.
template <typename T> T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

QString labelText(QWidget* parent, const char* name) {
    return child<QLabel>(parent, name)->text();
}

// Three channels out of 256 fail with these faults: 17, 200 and 40. Channel 41 drives 40's
// acknowledgment but still answers for itself, so it stays OK, and the summaries expect 253/256.
BoardFaults faultyBoard() {
    BoardFaults faults;
    faults.stuckLow = {17};
    faults.stuckHigh = {200};
    faults.couples = {{41, 40}}; // 40's acknowledgment follows 41's command
    return faults;
}

// The board's last write, as the payload it carried.
Payload lastWrite(const WindowRig& rig) {
    // A full write is 65 bytes, one leading byte and then the 64 of the payload, so the copy
    // starts at offset 1. With no write yet, or a shorter one, the result is all zeros.
    const QList<QByteArray> writes = rig.sim->writes("sim:board");
    Payload payload{};
    if (!writes.isEmpty() && writes.last().size() >= 65)
        std::copy_n(writes.last().constData() + 1, 64, payload.begin());
    return payload;
}
} // namespace

// Drives the self-test dialog the way a user does, in the real main window over a simulated board,
// and reads the result from its labels, grid and banner, from the saved reports and from the
// result store. A run advances on the event loop, so the tests start it with a click and then wait
// for isRunning() to turn false. initTestCase must come first: it points the data and
// configuration folders at a temporary directory. Tests that need a store of their own write its
// path to the configuration before they build their WindowRig.
class TestSelfTestDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runRecordedWithItsNote_data();
    void runRecordedWithItsNote();
    void menuEnabledOnlyWhileBound();
    void failingBoardGivesGridBannerAndOutReportBack();
    void passingBoardOnEnter();
    void unplugMidTestFailsAndReplugWorks();
    void stopRestoresTheButtons();
    void closingTheWindowMidTest();
    void reportInEachFormat_data();
    void reportInEachFormat();
    void pdfReport();
    void shortSequenceFromTheDialog();
    void pastRunReopenedAndSavedAgain();
    void busyStoreDoesNotHoldTheWindow();
    void failedWriteShowsTheSystemsCode_data();
    void failedWriteShowsTheSystemsCode();
    void boardGoneBeforeTheScanNoticed();
    void boardArrivingMidTestStopsIt();
    void qtDialogsSpeakFrench();

private:
    // The real window over the simulated board; the dialog opened with Ctrl+T.
    static SelfTestDialog* openDialog(WindowRig& rig) {
        QTest::keyClick(rig.window.get(), Qt::Key_T, Qt::ControlModifier);
        return rig.window->selfTestDialog();
    }
    // Typed over the old value as a user would do it. Reading the value back shows that the box's
    // range accepts it.
    static void setTimeout(SelfTestDialog* dialog, int ms) {
        auto* spin = child<QSpinBox>(dialog, "spnTimeout");
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(ms));
        QCOMPARE(spin->value(), ms);
    }
    // qWaitFor runs the event loop, which is what lets the test advance. False means the run had
    // not ended within the time limit.
    static bool runToEnd(SelfTestDialog* dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs);
    }
    // The progress bar's value is the number of steps finished, so tests can wait until a run is
    // well under way before they disturb it.
    static int stepsDone(SelfTestDialog* dialog) {
        return child<QProgressBar>(dialog, "pbProgress")->value();
    }
    // Renders the widget into an image, so the check is on what is painted and not on a state the
    // widget reports.
    static QColor pixel(QWidget* widget, const QPoint& at) {
        return widget->grab().toImage().pixelColor(at);
    }
    // Sends the help event directly, instead of hovering and waiting for the tooltip's delay. The
    // event needs the position twice, in the grid's coordinates and in the screen's.
    static QString tooltipAt(ResultGrid* grid, int channel) {
        const QPoint pos = grid->cellRect(channel).center();
        QHelpEvent help(QEvent::ToolTip, pos, grid->mapToGlobal(pos));
        QCoreApplication::sendEvent(grid, &help);
        return QToolTip::text();
    }
    QTemporaryDir m_home; // the user's data and configuration folders
    // Must stay under the folder that initTestCase gives as XDG_CONFIG_HOME, or the tool would not
    // find what writeConfig puts there.
    QString configFile() const { return m_home.filePath("config/trellane/trellane.conf"); }
    // False if the folder, the file or the write fails. The file object is destroyed on return,
    // which flushes and closes it, so a WindowRig built afterwards finds the whole text.
    bool writeConfig(const QByteArray& text) const {
        QFile config(configFile());
        return QDir().mkpath(QFileInfo(config).path()) && config.open(QIODevice::WriteOnly) &&
               config.write(text) == text.size();
    }
    // A failed run kept for the report tests.
    std::unique_ptr<WindowRig> m_failed;
    SelfTestDialog* failedDialog();
};

void TestSelfTestDialog::initTestCase() {
    AppStartup::configure(); // fonts, and the store's messages in French as in the tool
    // Every run is recorded in the default store: the test's own, never the user's.
    QVERIFY(m_home.isValid());
    // QStandardPaths consults these variables when it is asked for a folder, so they are set here,
    // before any test builds its window.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
}

void TestSelfTestDialog::menuEnabledOnlyWhileBound() {
    WindowRig rig;
    rig.show();
    auto* menuBar = rig.window->MainMenu1;
    QStringList menus;
    for (QAction* action : menuBar->actions())
        menus << action->text();
    // The whole list is compared, so a menu added, removed or moved shows up here.
    QCOMPARE(menus, QStringList({"Fichier", "Outils", "Aide"}));
    QCOMPARE(rig.window->ActSelfTest->text(), QStringLiteral("Test automatique des voies..."));
    QCOMPARE(rig.window->ActSelfTest->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(rig.window->ActJournal->text(), QStringLiteral("Journal..."));
    QCOMPARE(rig.window->ActJournal->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));

    // No board is plugged yet. The shortcut must then do nothing, so that no dialog is even
    // created.
    QVERIFY(!rig.window->ActSelfTest->isEnabled());
    QTest::keyClick(rig.window.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!rig.window->selfTestDialog());
    rig.sim->plug(SimulatedBackend::board());
    // The window learns of a plug or an unplug a little later, from its device scan, so both
    // changes of the action are waited for.
    QTRY_VERIFY(rig.window->ActSelfTest->isEnabled());
    rig.sim->unplug("sim:board");
    QTRY_VERIFY(!rig.window->ActSelfTest->isEnabled());
}

void TestSelfTestDialog::failingBoardGivesGridBannerAndOutReportBack() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    // The faults are in place before the window is shown, so the board has them from its first
    // exchange with the window.
    rig.sim->setBoardFaults("sim:board", faultyBoard());
    rig.show();
    // A pattern set by the user before the test. It must come back afterwards, on the buttons and
    // on the board.
    for (int n : {3, 100})
        QTest::mouseClick(rig.button(n), Qt::LeftButton);
    // A copy of the payload, taken before the test begins, for comparison with the board's last
    // write at the end.
    const Payload outReport = rig.window->OutReport.Data;

    SelfTestDialog* dialog = openDialog(rig);
    QVERIFY(dialog && dialog->isVisible());
    setTimeout(dialog, 5000); // wrong answers settle long before
    auto* grid = child<ResultGrid>(dialog, "gridResults");
    QCOMPARE(pixel(grid, grid->cellRect(17).center()), ResultGrid::kUntested);

    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QVERIFY(dialog->isRunning());
    // The first and the last channel stand for all 256. The user must not change outputs while the
    // test is driving them.
    QVERIFY(!rig.button(0)->isEnabled() && !rig.button(255)->isEnabled());
    QVERIFY(!rig.window->ActSelfTest->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "btnStart")->isEnabled());
    QVERIFY(child<QPushButton>(dialog, "btnStop")->isEnabled());
    // The LEDs follow the test's acknowledgments while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Channels 3 and 100 may be lit from the user's own pattern, so they prove nothing.
            // Any other LED lit can only come from the test. The lambda is called again at each
            // try of the macro, so it sees the LEDs as they change.
            for (int n = 0; n < 256; ++n) {
                auto* led = rig.window->findChild<TkwLed*>(QStringLiteral("Led_%1").arg(n));
                if (led->LedOn() && n != 3 && n != 100)
                    return true;
            }
            return false;
        }(),
        kRunTimeoutMs);
    QVERIFY(!child<QLabel>(dialog, "lblStep")->text().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));

    auto* banner = child<VerdictBanner>(dialog, "pnlVerdict");
    QVERIFY(banner->width() >= 250 && banner->height() >= 40);
    QCOMPARE(banner->text(), QStringLiteral("ÉCHEC"));
    // A point near the corner, away from the centred text, gives the banner's background colour.
    QCOMPARE(pixel(banner, {4, 4}), QColor(200, 0, 0));
    // 256 channels less the three faulty ones, 17, 40 and 200.
    QCOMPARE(labelText(dialog, "lblSummary"), QStringLiteral("253/256 voies OK"));
    QVERIFY(labelText(dialog, "lblLatency").startsWith(QStringLiteral("Latence : min ")));
    // This line gives the reason for a run cut short. A run that went through all its steps leaves
    // it empty, even when the verdict is a failure.
    QCOMPARE(labelText(dialog, "lblEnd"), QString());
    QCOMPARE(labelText(dialog, "lblRunNote"), QStringLiteral("Note : aucune"));
    QVERIFY(!child<QProgressBar>(dialog, "pbProgress")->isVisible()); // finished: no progress

    // The faulty channels in words, which the user can select and copy.
    const QString faults =
        QStringLiteral("Voies en défaut : 17 bloquée à 0 ; 40 couplée à 41 ; 200 bloquée à 1");
    auto* faultLine = child<QLabel>(dialog, "lblFaults");
    QCOMPARE(faultLine->text(), faults);
    QVERIFY(faultLine->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // The drag goes from the start of the first line to the end of the last one, so the whole text
    // is selected even if the label wraps it.
    const QRect line = faultLine->contentsRect();
    QTest::mousePress(faultLine, Qt::LeftButton, {}, QPoint(1, line.top() + 4));
    QTest::mouseMove(faultLine, QPoint(line.right() - 1, line.bottom() - 2));
    QTest::mouseRelease(faultLine, Qt::LeftButton, {}, QPoint(line.right() - 1, line.bottom() - 2));
    QCOMPARE(faultLine->selectedText(), faults);
    QTest::keyClick(faultLine, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), faults);

    // Rows and columns numbered as in the PDF: text drawn in each number's place.
    const QImage gridImage = grid->grab().toImage();
    // True as soon as one pixel in the area is dark, with a lightness under 100 on a scale to 255.
    // That is enough to tell a drawn number from an empty background without depending on the
    // font.
    const auto hasText = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (gridImage.pixelColor(x, y).lightness() < 100)
                    return true;
            }
        }
        return false;
    };
    // The first, a middle and the last of 16. Column i is labelled i and row i starts at channel
    // 16 * i, so row 15 begins at 240.
    for (int i : {0, 7, 15}) {
        QVERIFY2(hasText(grid->columnLabelRect(i)), qPrintable(QString::number(i)));
        QVERIFY2(hasText(grid->rowLabelRect(i)), qPrintable(QString::number(i * 16)));
    }
    // Cell 15 is the last of the top row and cell 240 the first of the bottom row, so these are
    // the cells next to the two labels. A label that ran into its cell would be painted over it.
    QVERIFY(!grid->columnLabelRect(15).intersects(grid->cellRect(15)));
    QVERIFY(!grid->rowLabelRect(15).intersects(grid->cellRect(240)));

    QCOMPARE(pixel(grid, grid->cellRect(17).center()), ResultGrid::kFault);
    QCOMPARE(pixel(grid, grid->cellRect(200).center()), ResultGrid::kFault);
    // In the couple it is 40 that answers to a command not its own, so 40 is marked and 41,
    // checked below, stays OK.
    QCOMPARE(pixel(grid, grid->cellRect(40).center()), ResultGrid::kFault);
    QCOMPARE(pixel(grid, grid->cellRect(0).center()), ResultGrid::kOk);
    QCOMPARE(pixel(grid, grid->cellRect(41).center()), ResultGrid::kOk);
    QCOMPARE(tooltipAt(grid, 17), QStringLiteral("Voie 17 : bloquée à 0"));
    QCOMPARE(tooltipAt(grid, 200), QStringLiteral("Voie 200 : bloquée à 1"));
    QCOMPARE(tooltipAt(grid, 40), QStringLiteral("Voie 40 : couplée à 41"));
    QCOMPARE(tooltipAt(grid, 5), QStringLiteral("Voie 5 : OK"));

    // Afterwards: the buttons work again and the board has the window's image back.
    QVERIFY(rig.allButtonsEnabled(true));
    QVERIFY(rig.window->ActSelfTest->isEnabled());
    // The test drove the board without touching the buttons' state: the user's two channels are
    // still pressed.
    QVERIFY(rig.button(3)->Down() && rig.button(100)->Down());
    // The pattern is sent back once the test is over, and the write may come a little after
    // isRunning() turns false.
    QTRY_VERIFY(lastWrite(rig) == outReport);
    // Channel 3 is bit 3 of byte 0, 0x08. Channel 100 lies in byte 12, so it does not show here.
    QTRY_VERIFY(rig.window->InReport.Data[0] == 0x08);
    QVERIFY(child<QPushButton>(dialog, "btnSaveReport")->isEnabled());
    // Every write of the test is in the journal.
    QVERIFY(rig.window->journal()->size() > 2 * 256);
}

void TestSelfTestDialog::passingBoardOnEnter() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    SelfTestDialog* dialog = openDialog(rig);
    QVERIFY(dialog);
    QTest::keyClick(dialog, Qt::Key_Return); // "Lancer" is the default button
    QVERIFY(dialog->isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    auto* banner = child<VerdictBanner>(dialog, "pnlVerdict");
    QCOMPARE(banner->text(), QStringLiteral("RÉUSSI"));
    // Same point as for the failed run, away from the text, now green.
    QCOMPARE(pixel(banner, {4, 4}), QColor(0, 160, 0));
    QCOMPARE(pixel(banner, banner->rect().center()).isValid(), true);
    QCOMPARE(labelText(dialog, "lblSummary"), QStringLiteral("256/256 voies OK"));
    auto* grid = child<ResultGrid>(dialog, "gridResults");
    for (int n : {0, 17, 255})
        QCOMPARE(pixel(grid, grid->cellRect(n).center()), ResultGrid::kOk);
    // No button was pressed before the run, so the pattern put back is all channels off.
    QVERIFY(lastWrite(rig) == Payload{});
}

void TestSelfTestDialog::unplugMidTestFailsAndReplugWorks() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    SelfTestDialog* dialog = openDialog(rig);
    // A short timeout keeps the steps quick, and the twenty repeats keep the run from ending
    // before the unplug.
    setTimeout(dialog, 50);
    child<QSpinBox>(dialog, "spnRepeat")->setValue(20); // long enough to pull the plug
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    // Waits for steps that are really finished, so that the unplug falls inside the run and not
    // before its first write.
    QTRY_VERIFY(stepsDone(dialog) >= 5);
    rig.sim->unplug("sim:board");
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    QCOMPARE(child<VerdictBanner>(dialog, "pnlVerdict")->text(), QStringLiteral("ÉCHEC"));
    QCOMPARE(labelText(dialog, "lblEnd"), QStringLiteral("Carte débranchée"));
    // With no board bound there is nothing to test, so Start stays disabled although the run is
    // over.
    QVERIFY(!child<QPushButton>(dialog, "btnStart")->isEnabled());
    rig.settle();
    QVERIFY(rig.allButtonsEnabled(false));

    // The same dialog stays open through the unplug and must work again with the returned board,
    // without being reopened.
    rig.sim->plug(SimulatedBackend::board());
    QTRY_VERIFY(rig.allButtonsEnabled(true));
    QVERIFY(rig.window->ActSelfTest->isEnabled());
    // One pass is enough now, as nothing has to happen during this run.
    child<QSpinBox>(dialog, "spnRepeat")->setValue(1);
    QVERIFY(child<QPushButton>(dialog, "btnStart")->isEnabled());
    // A full pass with the verdict below shows that nothing of the interrupted run is left in the
    // new one.
    QVERIFY(runToEnd(dialog));
    QCOMPARE(child<VerdictBanner>(dialog, "pnlVerdict")->text(), QStringLiteral("RÉUSSI"));
}

// A write refused while the board is still there ends the test with the system's code.
void TestSelfTestDialog::failedWriteShowsTheSystemsCode_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("EIO") << 5;
    QTest::newRow("EACCES") << 13;
    // Even the code for a missing device is shown as a failed write here, because the simulated
    // board is still plugged in. The next test has the opposite case, where the board is really
    // gone and the message is that it was unplugged.
    QTest::newRow("ENODEV") << 19;
}

void TestSelfTestDialog::failedWriteShowsTheSystemsCode() {
    QFETCH(int, code);
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    SelfTestDialog* dialog = openDialog(rig);
    // Enough repeats that the run is still going when the error is switched on.
    child<QSpinBox>(dialog, "spnRepeat")->setValue(20);
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QTRY_VERIFY(stepsDone(dialog) >= 5);
    // From here on the board refuses writes, so the run ends at a step it was about to send.
    rig.sim->setWriteError("sim:board", quint32(code));
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    QCOMPARE(child<VerdictBanner>(dialog, "pnlVerdict")->text(), QStringLiteral("ÉCHEC"));
    QCOMPARE(labelText(dialog, "lblEnd"),
             QStringLiteral("Écriture vers la carte impossible (erreur %1)").arg(code));
}

// Pulled out just before a step's write, so that the write fails before the device scan has
// noticed: the failed write is taken for what it is, the board gone, and the window follows
// the unplug and keeps the user's pattern through the board's return.
void TestSelfTestDialog::boardGoneBeforeTheScanNoticed() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QTest::mouseClick(rig.button(9), Qt::LeftButton);
    const Payload outReport = rig.window->OutReport.Data;
    SelfTestDialog* dialog = openDialog(rig);
    // The progress bar moves in the same call that sends the next step.
    connect(child<QProgressBar>(dialog, "pbProgress"), &QProgressBar::valueChanged, rig.sim,
            [&rig](int done) {
                // The signal is delivered directly, inside the call that goes on to send step 21.
                // The board is therefore gone exactly between the end of one step and the write of
                // the next.
                if (done == 20)
                    rig.sim->unplug("sim:board");
            });
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    // The bar stays at 20: the step whose write failed is not counted as done.
    QCOMPARE(stepsDone(dialog), 20);
    QCOMPARE(child<VerdictBanner>(dialog, "pnlVerdict")->text(), QStringLiteral("ÉCHEC"));
    QCOMPARE(labelText(dialog, "lblEnd"), QStringLiteral("Carte débranchée"));
    // The dialog has already named the unplug. The window follows a little later, so its state is
    // waited for.
    QTRY_VERIFY(!rig.window->InterfaceDetected);
    QVERIFY(rig.allButtonsEnabled(false));
    // The button is disabled but still pressed, and the payload is unchanged: losing the board
    // does not clear the user's pattern.
    QVERIFY(rig.button(9)->Down());
    QCOMPARE(rig.window->OutReport.Data, outReport);

    rig.sim->plug(SimulatedBackend::board());
    // The buttons come back with the board, and the pattern is still the one set before the test.
    QTRY_VERIFY(rig.allButtonsEnabled(true));
    QVERIFY(rig.button(9)->Down());
    QCOMPARE(rig.window->OutReport.Data, outReport);
}

// A second board plugged in mid-test: the window binds it while its port is lent. The test
// stops and says why; the new board gets nothing, no answer of its counts, and the run is
// recorded and reported for the board it ran on.
void TestSelfTestDialog::boardArrivingMidTestStopsIt() {
    QTemporaryDir dir;
    const QString storePath = dir.filePath("results.sqlite");
    // A store of its own lets this test expect exactly one run in it at the end.
    QVERIFY(writeConfig("store=" + QFile::encodeName(storePath) + "\n"));
    // Runs on each way out of the function, a failed check included, because those return early.
    // Without it the tests after this one would read a store path whose folder is gone.
    const auto removeConfig = qScopeGuard([this] { QFile::remove(configFile()); });
    WindowRig rig;
    SimulatedBackend::Device tested = SimulatedBackend::board();
    // The two boards are told apart by serial number, in the message, in the store and in the
    // report.
    tested.serialNumber = QStringLiteral("VT-0001");
    rig.sim->plug(tested);
    rig.show();
    SelfTestDialog* dialog = openDialog(rig);
    child<QSpinBox>(dialog, "spnRepeat")->setValue(2);
    auto* results = rig.window->findChild<BackgroundStore*>();
    QVERIFY(results);
    // Watching starts before the run, so the signal of its recording cannot be missed.
    QSignalSpy recorded(results, &BackgroundStore::recorded);
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QTRY_VERIFY(stepsDone(dialog) >= 5);

    SimulatedBackend::Device second = SimulatedBackend::board("sim:second");
    second.serialNumber = QStringLiteral("VT-0002");
    rig.sim->plug(second);
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    // The window has already moved to the new board, so what the dialog, the store and the report
    // say about VT-0001 cannot come from the current binding.
    QCOMPARE(rig.window->binding()->device()->Path(), QStringLiteral("sim:second"));
    QCOMPARE(labelText(dialog, "lblEnd"), QStringLiteral("Test arrêté avant la fin"));
    QCOMPARE(labelText(dialog, "lblMessage"),
             QStringLiteral("Test arrêté : la fenêtre principale a pris la carte VT-0002, "
                            "arrivée pendant le test. Le résultat est celui de la carte VT-0001."));
    // The run ended short of its planned steps, so it was really stopped and did not just finish.
    QVERIFY(dialog->lastResult()->steps < child<QProgressBar>(dialog, "pbProgress")->maximum());
    // Not one write reached the new board: neither a step of the test nor a pattern put back.
    QVERIFY(rig.sim->writes("sim:second").isEmpty());
    QTRY_VERIFY(rig.allButtonsEnabled(true));

    QVERIFY(recorded.wait(10000));
    // The test opens the file through a second ResultStore, so it reads what was written to disk
    // and not what the window remembers.
    ResultStore store(*StoreLocation::parse(storePath));
    const auto runs = store.runs({});
    QVERIFY2(runs, qPrintable(store.errorString()));
    QCOMPARE(runs->size(), 1);
    QCOMPARE(runs->first().board.serialNumber, QStringLiteral("VT-0001"));
    // The record keeps how the run ended, so a stopped run can be told from one that failed over
    // all its steps.
    QCOMPARE(runs->first().result.end, SelfTestResult::End::Stopped);
    const QString report = dir.filePath("report.json");
    QString error;
    // Calls the save directly, without the button and the file chooser, and gets the reason back
    // as text if it fails.
    QVERIFY2(dialog->saveReport(report, &error), qPrintable(error));
    QFile saved(report);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(saved.readAll())["board"]["serial"].toString(),
             QStringLiteral("VT-0001"));
}

void TestSelfTestDialog::stopRestoresTheButtons() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QTest::mouseClick(rig.button(9), Qt::LeftButton);
    const Payload outReport = rig.window->OutReport.Data;
    SelfTestDialog* dialog = openDialog(rig);
    // Fifty repeats leave plenty of steps, so the click on Stop comes long before the run could
    // end by itself.
    child<QSpinBox>(dialog, "spnRepeat")->setValue(50);
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QTRY_VERIFY(stepsDone(dialog) >= 5);
    QTest::mouseClick(child<QPushButton>(dialog, "btnStop"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    QCOMPARE(child<VerdictBanner>(dialog, "pnlVerdict")->text(), QStringLiteral("ÉCHEC"));
    QCOMPARE(labelText(dialog, "lblEnd"), QStringLiteral("Test arrêté avant la fin"));
    // The buttons must be usable as soon as the run has ended. The pattern's return to the board
    // is waited for below.
    QVERIFY(rig.allButtonsEnabled(true));
    QTRY_VERIFY(lastWrite(rig) == outReport);
    // Channel 9 is bit 1 of byte 1, 0x02. The board's echo shows that it took the restored
    // pattern, not only that the pattern was sent.
    QTRY_COMPARE(rig.window->InReport.Data[1], quint8(0x02));
}

// The window goes while its test runs: the dialog and the binding go with it, nothing queued for
// them runs afterwards (ASan would see it), and the board is free for the next program.
void TestSelfTestDialog::closingTheWindowMidTest() {
    QTemporaryDir lockDir;
    // The lock files go to a folder of this test's own, so a tool running on the same machine
    // cannot hold the lock that is tried at the end.
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(lockDir.path()));
    auto unset = qScopeGuard([] { qunsetenv("TRELLANE_LOCK_DIR"); });
    // Held by pointer so that the test can destroy the whole rig at a moment of its choosing,
    // before the function ends.
    auto rig = std::make_unique<WindowRig>();
    rig->sim->plug(SimulatedBackend::board());
    rig->show();
    QVERIFY(rig->window->holdsBoard());
    // A QPointer turns null when its object is destroyed. That lets the test check that the dialog
    // and the binding are gone without touching freed memory.
    QPointer<SelfTestDialog> dialog = openDialog(*rig);
    QPointer<BoardBinding> binding = rig->window->binding();
    child<QSpinBox>(dialog, "spnRepeat")->setValue(50);
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QTRY_VERIFY(stepsDone(dialog) >= 5);
    // The point of the test is a window destroyed during a run, so the run must still be going at
    // this line.
    QVERIFY(dialog->isRunning());
    rig->window->close();
    rig.reset(); // the window, its dialog and its engine go while the test runs
    QVERIFY(!dialog);
    QVERIFY(!binding);
    // Whatever was posted before the window went is delivered now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Takes the lock as another program would. Taken means that the destroyed window no longer
    // holds it.
    BoardLock next;
    QCOMPARE(next.tryLock("sim:board"), BoardLock::Result::Taken);
}

// The full run on the faulty board is slow, so it is made once, on the first call, and kept in
// m_failed. Later calls return the same dialog with its finished result. Null tells the caller
// that the run could not be completed.
SelfTestDialog* TestSelfTestDialog::failedDialog() {
    if (!m_failed) {
        m_failed = std::make_unique<WindowRig>();
        m_failed->sim->plug(SimulatedBackend::board());
        m_failed->sim->setBoardFaults("sim:board", faultyBoard());
        m_failed->show();
        // trigger() does nothing on a disabled action, and the action is enabled only once the
        // board is bound.
        if (!QTest::qWaitFor([&] { return m_failed->window->ActSelfTest->isEnabled(); }))
            return nullptr;
        m_failed->window->ActSelfTest->trigger();
        SelfTestDialog* dialog = m_failed->window->selfTestDialog();
        if (!dialog)
            return nullptr;
        setTimeout(dialog, 5000);
        auto* note = child<QLineEdit>(dialog, "edtNote");
        // Set before the run, because a run is recorded with the note the field holds when it
        // starts.
        note->setText(kRunNote);
        if (!runToEnd(dialog))
            return nullptr;
        // Typed after the run: the next run's, not this one's.
        note->setText(QStringLiteral("lot 49"));
    }
    return m_failed->window->selfTestDialog();
}

void TestSelfTestDialog::reportInEachFormat_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("filter");
    QTest::newRow("json") << "report.json"
                          << "JSON (*.json)";
    QTest::newRow("junit") << "report.xml"
                           << "JUnit XML (*.xml)";
    QTest::newRow("csv") << "report.csv"
                         << "CSV (*.csv)";
    // With no extension typed, the chosen filter decides the format and the name: the file is
    // expected as report.csv.
    QTest::newRow("csv, no extension typed") << "report"
                                             << "CSV (*.csv)";
    QTest::newRow("pdf") << "report.pdf"
                         << "PDF (*.pdf)";
}

void TestSelfTestDialog::reportInEachFormat() {
    QFETCH(QString, fileName);
    QFETCH(QString, filter);
    SelfTestDialog* dialog = failedDialog();
    QVERIFY(dialog);
    QTemporaryDir dir;
    // Plays the file dialog's part: it returns the path and reports the chosen filter through the
    // pointer.
    dialog->setFileChooser([&](QString* selected) {
        *selected = filter;
        return dir.filePath(fileName);
    });
    QTest::mouseClick(child<QPushButton>(dialog, "btnSaveReport"), Qt::LeftButton);
    QVERIFY2(labelText(dialog, "lblMessage").startsWith(QStringLiteral("Rapport enregistré")),
             qPrintable(labelText(dialog, "lblMessage")));
    // Takes the suffix from the filter: for "JSON (*.json)" the part after "*." is "json)", and
    // dropping the last character leaves "json".
    const QString suffix = filter.section(QLatin1String("*."), 1).chopped(1);
    // Builds the name the dialog should have used: a name with a dot is kept as it is, and
    // "report" becomes "report.csv".
    QFile file(dir.filePath(fileName.contains('.') ? fileName : fileName + '.' + suffix));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    if (suffix == QLatin1String("json")) {
        const QJsonObject root = QJsonDocument::fromJson(content).object();
        QCOMPARE(root.value("result").toString(), QStringLiteral("fail"));
        // The same count as in the dialog's summary, 256 less the three faulty channels.
        QCOMPARE(root.value("passed").toInt(), 253);
        // The array is in channel order, so index 17 is channel 17.
        const QJsonObject ch17 = root.value("channels").toArray().at(17).toObject();
        QCOMPARE(ch17.value("status").toString(), QStringLiteral("stuck-low"));
        QCOMPARE(root.value("board").toObject().value("path").toString(),
                 QStringLiteral("sim:board"));
        // The note of the run, not the "lot 49" that failedDialog types into the field afterwards.
        QCOMPARE(root.value("note").toString(), kRunNote);
    } else if (suffix == QLatin1String("xml")) {
        QDomDocument xml;
        QVERIFY(bool(xml.setContent(content)));
        // One test case for each channel, passed or not. The three failures are channels 17, 40
        // and 200.
        QVERIFY(xml.elementsByTagName("testcase").size() == 256);
        QCOMPARE(xml.elementsByTagName("failure").size(), 3);
        QString note;
        const QDomNodeList properties = xml.elementsByTagName("property");
        // The note is an attribute of one property among others, so it is looked up by name. The
        // parser undoes the XML escapes, and the quotes must come back as typed.
        for (int i = 0; i < properties.size(); ++i) {
            const QDomElement property = properties.at(i).toElement();
            if (property.attribute("name") == QLatin1String("note"))
                note = property.attribute("value");
        }
        QCOMPARE(note, kRunNote);
    } else if (suffix == QLatin1String("csv")) {
        const QList<QByteArray> lines = content.trimmed().split('\n');
        // One header line and 256 channels.
        QCOMPARE(lines.size(), 257);
        QCOMPARE(lines.first(), QByteArray("channel,status,coupled_with,note"));
        QCOMPARE(lines.at(18), QByteArray("17,stuck-low,,\"lot 48, \"\"essai\"\"\""));
    } else {
        // A PDF begins with this signature. What the document says is checked in pdfReport.
        QVERIFY(content.startsWith("%PDF-"));
    }
}

// The PDF says what the dialog says: checked on the text poppler reads back from it.
void TestSelfTestDialog::pdfReport() {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The test needs an external program to read the PDF. Without it the test is reported as
    // skipped, not as failed.
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    SelfTestDialog* dialog = failedDialog();
    QVERIFY(dialog);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("autotest.pdf"));
    QString error;
    QVERIFY2(dialog->saveReport(pdf, &error), qPrintable(error));
    QProcess process;
    // The final dash sends the text to standard output, so no second file is needed. The layout
    // option keeps words that stand on one line together, which the searches below rely on.
    process.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(process.waitForFinished(30'000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& expected :
         {QStringLiteral("Test automatique des voies"), QStringLiteral("Veltrac USB 256 voies"),
          QStringLiteral("sim:board"), QStringLiteral("ÉCHEC"), QStringLiteral("253/256 voies OK"),
          QStringLiteral("Voie 17 : bloquée à 0"), QStringLiteral("Voie 200 : bloquée à 1"),
          QStringLiteral("Voie 40 : couplée à 41"), QStringLiteral("Histogramme des latences"),
          QStringLiteral("Latence : min"), QStringLiteral("Outil : trellane 1."),
          QStringLiteral("Note : ") + kRunNote})
        QVERIFY2(text.contains(expected), qPrintable(expected + "\n---\n" + text));
    // Only faulty channels are listed in words. Channel 5 passed, so it must have no line.
    QVERIFY(!text.contains(QStringLiteral("Voie 5 :")));
    QVERIFY(!text.contains(QStringLiteral("RÉUSSI")));
    // Only the form of the start date is checked, since the run takes place whenever the test
    // does.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Début : \\d{4}-\\d\\d-\\d\\d"))));
}

// Chosen with the keyboard like a user would: the pattern boxes step aside, and the grid shows
// the full sequence's diagnosis after a few dozen steps.
void TestSelfTestDialog::shortSequenceFromTheDialog() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.sim->setBoardFaults("sim:board", faultyBoard());
    rig.show();
    SelfTestDialog* dialog = openDialog(rig);
    QVERIFY(dialog);
    auto* sequence = child<QComboBox>(dialog, "cmbSequence");
    QCOMPARE(sequence->currentText(), QStringLiteral("complète"));
    QCOMPARE(child<QSpinBox>(dialog, "spnSettle")->text(), QStringLiteral("auto"));
    // Unchecked while the full sequence is still selected, and still enabled then. So the greyed
    // box below is due to the change of sequence and not to its own state.
    auto* walking = child<QCheckBox>(dialog, "chkWalkingOne");
    walking->click(); // unchecked: the short sequence does not use the boxes
    QVERIFY(walking->isEnabled());
    sequence->setFocus();
    // The down arrow moves the closed list to its next entry, from the full sequence to the short
    // one.
    QTest::keyClick(sequence, Qt::Key_Down);
    QCOMPARE(sequence->currentText(), QStringLiteral("courte"));
    QVERIFY(!walking->isEnabled());

    QVERIFY(runToEnd(dialog));
    const int steps = stepsDone(dialog);
    // The number of steps is kept within a range and not fixed. The label must then state the very
    // number the progress bar reached.
    QVERIFY2(steps >= 18 && steps <= 40, qPrintable(QString::number(steps)));
    QVERIFY2(labelText(dialog, "lblStep")
                 .contains(QStringLiteral("Séquence courte : %1 étapes").arg(steps)),
             qPrintable(labelText(dialog, "lblStep")));
    QCOMPARE(labelText(dialog, "lblSummary"), QStringLiteral("253/256 voies OK"));
    auto* grid = child<ResultGrid>(dialog, "gridResults");
    // Same three faults as with the full sequence. The tooltip below shows that even the coupling
    // is traced to channel 41.
    for (int n : {17, 200, 40})
        QCOMPARE(pixel(grid, grid->cellRect(n).center()), ResultGrid::kFault);
    QCOMPARE(pixel(grid, grid->cellRect(41).center()), ResultGrid::kOk);
    QCOMPARE(tooltipAt(grid, 40), QStringLiteral("Voie 40 : couplée à 41"));
}

// The macro only adds main(), and the class is fully declared above, so its remaining methods can
// be defined after this line.
QTEST_MAIN(TestSelfTestDialog)
void TestSelfTestDialog::runRecordedWithItsNote_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("recorded") << true;
    // Changes only the store's path. The run itself goes the same way in both cases, up to its
    // recording.
    QTest::newRow("store cannot be written") << false;
}

// The note typed in the dialog goes into the store with the run; a store that cannot be written
// shows in the status bar and the run keeps its result on screen.
void TestSelfTestDialog::runRecordedWithItsNote() {
    QFETCH(bool, writable);
    QTemporaryDir dir;
    // The lab folder does not exist yet, so a recorded run also shows that the store makes its
    // folder. In the other case plain-file is an ordinary file, created just below, so no folder
    // can take its place and the store cannot be opened.
    const QString storePath =
        writable ? dir.filePath("lab/results.sqlite") : dir.filePath("plain-file/results.sqlite");
    QFile plain(dir.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Switching off the operator's name also keeps the record independent of the account that runs
    // the tests.
    QVERIFY(writeConfig("store=" + QFile::encodeName(storePath) + "\nrecordOperator=false\n"));
    const auto removeConfig = qScopeGuard([this] { QFile::remove(configFile()); });

    WindowRig rig;
    SimulatedBackend::Device board = SimulatedBackend::board();
    board.serialNumber = QStringLiteral("VT-0042");
    rig.sim->plug(board);
    rig.sim->setBoardFaults("sim:board", faultyBoard());
    rig.show();
    SelfTestDialog* dialog = openDialog(rig);
    setTimeout(dialog, 5000);
    auto* note = child<QLineEdit>(dialog, "edtNote");
    QTest::mouseClick(note, Qt::LeftButton);
    // The guillemets are outside ASCII, so the note also tests that accented text survives the way
    // to the store and back.
    QTest::keyClicks(note, QStringLiteral("lot 48 «OF»"));
    auto* sequence = child<QComboBox>(dialog, "cmbSequence"); // the short one: a few steps
    sequence->setFocus();
    QTest::keyClick(sequence, Qt::Key_Down);
    QCOMPARE(sequence->currentText(), QStringLiteral("courte"));
    // The store is written on a thread of its own: its answer comes as a signal.
    auto* results = rig.window->findChild<BackgroundStore*>();
    QVERIFY(results);
    // Set up before the run begins, so that the answer from the store's thread is not missed.
    QSignalSpy recorded(results, &BackgroundStore::recorded);
    QTest::mouseClick(child<QPushButton>(dialog, "btnStart"), Qt::LeftButton);
    QVERIFY(!note->isEnabled()); // the run keeps the note it started with
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isRunning(); }, kRunTimeoutMs));
    QCOMPARE(labelText(dialog, "lblSummary"), QStringLiteral("253/256 voies OK"));
    // Beside the verdict, the note the run is recorded with; the field keeps it for the next
    // board of the lot, and says so.
    QCOMPARE(labelText(dialog, "lblRunNote"), QStringLiteral("Note : lot 48 «OF»"));
    QVERIFY(note->isEnabled());
    QCOMPARE(note->text(), QStringLiteral("lot 48 «OF»"));
    QCOMPARE(labelText(dialog, "lblNoteKept"), QStringLiteral("Reste pour les autotests suivants"));
    QVERIFY(recorded.wait(10000));

    const QString status = rig.window->sbMain->PanelText(1);
    if (!writable) {
        // The message names the folder that could not be made, so that the user knows which path
        // to correct.
        QVERIFY2(status == QStringLiteral("Résultat non enregistré : impossible de créer le "
                                          "dossier %1 pour la base")
                               .arg(dir.filePath("plain-file")),
                 qPrintable(status));
        // Everything after this reads the run back from the store, and in this case there is none.
        return;
    }
    QVERIFY2(!status.contains(QStringLiteral("non enregistré")), qPrintable(status));
    ResultStore store(*StoreLocation::parse(storePath));
    const auto runs = store.runs({});
    QVERIFY2(runs, qPrintable(store.errorString()));
    QCOMPARE(runs->size(), 1);
    const RunRecord& run = runs->first();
    QCOMPARE(run.note, QStringLiteral("lot 48 «OF»"));
    QCOMPARE(run.toolName, QStringLiteral("trellane"));
    QCOMPARE(run.board.serialNumber, QStringLiteral("VT-0042"));
    // The board's identity in the store is built from its serial number, not from the path it
    // happens to be plugged at.
    QCOMPARE(run.boardKey(), QStringLiteral("serial:VT-0042"));
    QCOMPARE(run.operatorName, QString()); // the configuration said not to
    QCOMPARE(run.result.channels[17].status, ChannelStatus::StuckLow);
    // The coupling is kept with its partner, not only as a fault: 40 remembers that it followed
    // 41.
    QCOMPARE(run.result.channels[40].coupledWith, QList<int>{41});
    QCOMPARE(run.result.passed, 253);
    QCOMPARE(run.result.sequence, SelfTestSequence::Short);

    // "Historique..." (Ctrl+H): the board's run, its row and its line of the strip.
    QCOMPARE(rig.window->ActHistory->text(), QStringLiteral("Historique..."));
    // The dialog is closed and the main window made active first, because Ctrl+H belongs to the
    // main window and must be delivered there.
    QTest::mouseClick(child<QPushButton>(dialog, "btnClose"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QApplication::setActiveWindow(rig.window.get());
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    QTest::keyClick(rig.window.get(), Qt::Key_H, Qt::ControlModifier);
    HistoryWindow* history = rig.window->historyWindow();
    QVERIFY(history && history->isVisible());
    // The history is filled in after its window appears, so the text is waited for.
    QTRY_COMPARE(labelText(history, "lblBoard"),
                 QStringLiteral("Carte : serial:VT-0042 · 1 exécution"));
    auto* table = child<QTableWidget>(history, "tblRuns");
    QCOMPARE(table->rowCount(), 1);
    // Times are shown in UTC, so the text does not change with the machine's time zone.
    QCOMPARE(table->item(0, 0)->text(),
             run.result.started.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("ÉCHEC"));
    // The faulty channels in rising order, whatever kind of fault each has.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("17, 40, 200"));
    // The window's one format for a latency: French, three decimals, as the dialog has it.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+,\\d{3} ms$"))
                 .match(table->item(0, 3)->text())
                 .hasMatch(),
             qPrintable(table->item(0, 3)->text()));
    // The cell must be the very text the dialog gives after its median, so the two windows cannot
    // round or format the same latency differently.
    QVERIFY2(labelText(dialog, "lblLatency")
                 .contains(QStringLiteral("médiane ") + table->item(0, 3)->text()),
             qPrintable(labelText(dialog, "lblLatency")));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("lot 48 «OF»"));
    auto* strip = child<HistoryStrip>(history, "stripHistory");
    const QImage image = strip->grab().toImage();
    // The three faulty channels, a healthy neighbour in 41, and both ends of the strip, so a shift
    // of the columns would show.
    for (int channel : {0, 17, 40, 41, 200, 255}) {
        const bool faulty = channel == 17 || channel == 40 || channel == 200;
        QCOMPARE(image.pixelColor(strip->cellRect(0, channel).center()),
                 faulty ? ResultGrid::kFault : ResultGrid::kOk);
    }
    QVERIFY(strip->cellRect(0, 0).height() >= 8); // a run a pointer can find
    // Each cell says which run and which channel it is, and the diagnosis.
    const QPoint at = strip->cellRect(0, 17).center();
    // Sent directly to the strip, as tooltipAt does for the grid, which avoids waiting for the
    // hover delay.
    QHelpEvent help(QEvent::ToolTip, at, strip->mapToGlobal(at));
    QCoreApplication::sendEvent(strip, &help);
    QCOMPARE(QToolTip::text(),
             table->item(0, 0)->text() + QStringLiteral(" (UTC)\nVoie 17 : bloquée à 0"));
    // The channel axis: each number over its own channel's column.
    auto* axis = child<HistoryAxis>(history, "axisHistory");
    // The strip and the axis are separate widgets, each with its own coordinates. Both positions
    // are mapped to the history window before they are compared, so the check holds wherever the
    // layout puts them.
    for (int channel : HistoryAxis::Channels) {
        const int column = strip->mapTo(history, strip->cellRect(0, channel).center()).x();
        const QRect label = axis->labelRect(channel).translated(axis->mapTo(history, QPoint()));
        QVERIFY2(label.left() <= column && column <= label.right(),
                 qPrintable(QString::number(channel)));
    }
    QVERIFY(
        labelText(history, "lblStripLegend").contains(QStringLiteral("la plus récente en haut")));
}

// A run kept in the store, opened from "Historique...": the self-test dialog shows it, and its
// report is saved again with the board and the time it was run, not the bound board's.
void TestSelfTestDialog::pastRunReopenedAndSavedAgain() {
    QTemporaryDir dir;
    const QString storePath = dir.filePath("results.sqlite");
    QVERIFY(writeConfig("store=" + QFile::encodeName(storePath) + "\n"));

    SelfTestResult past;
    // A fixed time in UTC, so the message and the report can be compared with exact texts.
    past.started = QDateTime(QDate(2026, 3, 2), QTime(8, 15), Qt::UTC);
    past.finished = past.started.addSecs(4);
    past.timeoutMs = 250;
    past.repeat = 1;
    past.steps = 514;
    // Each channel gets its number and a status, with no coupled channels. Only 99 is faulty,
    // which matches the 255 passed and 1 failed set below.
    for (int n = 0; n < PayloadChannels; ++n)
        past.channels[size_t(n)] = {n, n == 99 ? ChannelStatus::StuckHigh : ChannelStatus::Ok, {}};
    past.passed = 255;
    past.failed = 1;
    past.latency = LatencyStats::fromSamples({1.5, 2.0, 2.5});
    DeviceEntry board;
    board.path = QStringLiteral("/dev/hidraw7"); // where it was then: not the bound board's node
    board.serialNumber = QStringLiteral("VT-0042");
    board.product = QStringLiteral("veltrac 256");
    {
        // The inner scope ends this store object before the window opens the same file.
        ResultStore store(*StoreLocation::parse(storePath));
        // The tool's name, its version and the note differ from what this program would write, so
        // the checks below can tell the stored values from the current ones.
        RunRecord run = RunRecord::here(past, board, QStringLiteral("trellane-cli"),
                                        QStringLiteral("0.9"), QStringLiteral("lot 7"), false);
        QVERIFY2(store.record(run), qPrintable(store.errorString()));
    }

    WindowRig rig;
    SimulatedBackend::Device bound = SimulatedBackend::board();
    // The same serial number as in the record but another path. The history must still list the
    // run for this board, so the number is what links them.
    bound.serialNumber = QStringLiteral("VT-0042");
    rig.sim->plug(bound);
    rig.show();
    QTest::keyClick(rig.window.get(), Qt::Key_H, Qt::ControlModifier);
    HistoryWindow* history = rig.window->historyWindow();
    QVERIFY(history && history->isVisible());
    auto* table = child<QTableWidget>(history, "tblRuns");
    QTRY_COMPARE(table->rowCount(), 1);
    auto* open = child<QPushButton>(history, "btnOpenRun");
    QVERIFY(!open->isEnabled()); // nothing chosen yet
    // A cell's rectangle is given in the coordinates of the table's viewport, which is also the
    // widget that receives the mouse. The clicks are therefore sent there and not to the table.
    const QRect cell = table->visualRect(table->model()->index(0, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(open->isEnabled());
    // One click selects the run and enables the button. The double click then opens it without the
    // button.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());

    SelfTestDialog* dialog = rig.window->selfTestDialog();
    QVERIFY(dialog && dialog->isVisible());
    auto* grid = child<ResultGrid>(dialog, "gridResults");
    QCOMPARE(pixel(grid, grid->cellRect(99).center()), ResultGrid::kFault);
    // Channel 17 is faulty in other tests but not in this record, so the grid shows the stored
    // result.
    QCOMPARE(pixel(grid, grid->cellRect(17).center()), ResultGrid::kOk);
    QCOMPARE(labelText(dialog, "lblSummary"), QStringLiteral("255/256 voies OK"));
    QCOMPARE(labelText(dialog, "lblMessage"),
             QStringLiteral("Exécution enregistrée du 2026-03-02 08:15:00 (UTC) · carte VT-0042"));
    auto* save = child<QPushButton>(dialog, "btnSaveReport");
    QVERIFY(save->isEnabled());

    const QString file = dir.filePath("again.json");
    dialog->setFileChooser([&](QString*) { return file; });
    // Reads the file again at each call, since the second save goes to the same name. If the file
    // cannot be opened the object is empty, and the comparisons that follow fail.
    const auto savedJson = [&] {
        QFile saved(file);
        return saved.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(saved.readAll()).object()
                                               : QJsonObject();
    };
    QTest::mouseClick(save, Qt::LeftButton);
    const QJsonObject json = savedJson();
    QCOMPARE(json["started"].toString(), QStringLiteral("2026-03-02T08:15:00.000Z"));
    QCOMPARE(json["result"].toString(), QStringLiteral("fail"));
    QCOMPARE(json["board"]["serial"].toString(), QStringLiteral("VT-0042"));
    // The path the board had when it was tested, although the bound board is now at sim:board.
    QCOMPARE(json["board"]["path"].toString(), QStringLiteral("/dev/hidraw7"));
    QCOMPARE(json["tool"]["name"].toString(), QStringLiteral("trellane-cli"));
    QCOMPARE(json["channels"][99]["status"].toString(), QStringLiteral("stuck-high"));
    QCOMPARE(json["note"].toString(), QStringLiteral("lot 7"));
    QCOMPARE(labelText(dialog, "lblRunNote"), QStringLiteral("Note : lot 7"));
    // A reopened run is finished, so there is no progress to show.
    QVERIFY(!child<QProgressBar>(dialog, "pbProgress")->isVisible());

    // Reopening does not record the run a second time.
    ResultStore store(*StoreLocation::parse(storePath));
    const auto runs = store.runs({});
    QVERIFY2(runs, qPrintable(store.errorString()));
    QCOMPARE(runs->size(), 1);

    // A test of the dialog's own gets the bound board back in its report.
    QVERIFY(runToEnd(dialog));
    // The line that named the reopened run must go once the dialog shows a run of its own.
    QVERIFY(labelText(dialog, "lblMessage").isEmpty());
    QTest::mouseClick(save, Qt::LeftButton);
    const QJsonObject own = savedJson();
    // Path, tool and note all change back. Nothing of the reopened record may leak into the report
    // of a new run.
    QCOMPARE(own["board"]["path"].toString(), QStringLiteral("sim:board"));
    QCOMPARE(own["tool"]["name"].toString(), QStringLiteral("trellane"));
    QCOMPARE(own["note"].toString(), QString()); // the dialog's own run, with nothing typed
    QFile::remove(configFile());
}

// Another program writing the store (an SQLite write lock held here): the run's end is
// recorded on the store's own thread, so the window goes on answering meanwhile, and the run
// is kept once the lock goes.
void TestSelfTestDialog::busyStoreDoesNotHoldTheWindow() {
    QTemporaryDir dir;
    const QString storePath = dir.filePath("results.sqlite");
    QVERIFY(writeConfig("store=" + QFile::encodeName(storePath) + "\n"));
    const auto removeConfig = qScopeGuard([this] { QFile::remove(configFile()); });
    {
        // Creates the database before the lock is taken, so the window's store has only its run
        // left to write. The scope closes this connection again.
        ResultStore store(*StoreLocation::parse(storePath));
        QVERIFY2(store.open(), qPrintable(store.errorString()));
    }
    const QString connection = QStringLiteral("other program");
    // Qt wants a connection removed only when no QSqlDatabase or query still uses it. The guard
    // stands outside the inner scope, so it runs after both objects are gone.
    const auto dropConnection = qScopeGuard([&] { QSqlDatabase::removeDatabase(connection); });
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        other.setDatabaseName(storePath);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first write, so other
        // writers have to wait although nothing is changed here.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));

        WindowRig rig;
        rig.sim->plug(SimulatedBackend::board());
        rig.show();
        SelfTestDialog* dialog = openDialog(rig);
        // An empty spy later means that the store has given no answer yet, neither success nor
        // failure.
        QSignalSpy recorded(rig.window->findChild<BackgroundStore*>(), &BackgroundStore::recorded);
        auto* sequence = child<QComboBox>(dialog, "cmbSequence");
        // The short sequence keeps the run brief, so that it ends while the store can still be
        // waiting for the lock.
        sequence->setCurrentIndex(sequence->findText(QStringLiteral("courte")));
        QVERIFY(runToEnd(dialog));
        QVERIFY(recorded.isEmpty()); // still waiting for the lock

        // The window answers a click while the store waits.
        QApplication::setActiveWindow(rig.window.get());
        auto* button = rig.window->findChild<TSpeedButton*>(QStringLiteral("Btn_3"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->Down());
        // Still no answer from the store after the click, so the button reacted during the wait
        // and not after it.
        QVERIFY(recorded.isEmpty());

        // Ends the transaction and frees the write lock, after which the waiting store can go on.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(recorded.wait(10000));
        // The signal's second argument tells whether the run was stored, and the third carries the
        // text that is printed if it was not.
        QVERIFY2(recorded.first().at(1).toBool(), qPrintable(recorded.first().at(2).toString()));
        QVERIFY(!rig.window->sbMain->PanelText(1).contains(QStringLiteral("non enregistré")));
        other.close();
    }
    // Opened once the rig and the other connection are gone. One run shows that the wait neither
    // lost the record nor wrote it twice.
    ResultStore store(*StoreLocation::parse(storePath));
    const auto runs = store.runs({});
    QVERIFY2(runs, qPrintable(store.errorString()));
    QCOMPARE(runs->size(), 1);
}

// The file dialog of "Enregistrer le rapport..." is Qt's own: with Qt's French catalog it
// speaks as the window does.
void TestSelfTestDialog::qtDialogsSpeakFrench() {
    QFileDialog chooser(nullptr, QStringLiteral("Enregistrer le rapport"));
    // A native dialog would take its texts from the system and have no Qt buttons to find. Qt's
    // own is built from widgets, so its captions can be read.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    // In save mode the dialog has a Save button. In its default mode the button would be Open, and
    // the lookup below would find nothing.
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = chooser.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    // The ampersand marks the shortcut letter in a button's text and is not part of the word, so
    // it is removed before comparing.
    const auto caption = [&](QDialogButtonBox::StandardButton which) {
        return buttons->button(which)->text().remove(QLatin1Char('&'));
    };
    QCOMPARE(caption(QDialogButtonBox::Cancel), QStringLiteral("Annuler"));
    QCOMPARE(caption(QDialogButtonBox::Save), QStringLiteral("Enregistrer"));
}

#include "tst_selftestdialog.moc"
