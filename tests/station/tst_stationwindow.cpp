// SPDX-License-Identifier: MIT
#include "../shell/WindowRig.h"
#include "AppStartup.h"
#include "BoardBinding.h"
#include "BoardLock.h"
#include "ResultGrid.h"
#include "ResultStore.h"
#include "SelfTestDialog.h"
#include "StationLane.h"
#include "StationStrip.h"
#include "StationVerdict.h"
#include "StationWindow.h"
#include "VerdictBanner.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kTestLimitMs = 60000;

SimulatedBackend::Device board(const QString& name, const QString& serial) {
    SimulatedBackend::Device device = SimulatedBackend::board("sim:" + name);
    device.serialNumber = serial;
    device.physicalPort = "pci-0000:00:14.0-usb-0:" + name;
    return device;
}

BoardFaults faultyBoard() {
    BoardFaults faults;
    faults.stuckLow = {17};
    faults.couples = {{41, 40}}; // 40's acknowledgment follows 41's command
    return faults;
}

QColor centre(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, 3);
}
} // namespace

class TestStationWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void testAllGivesEveryVerdict();
    void scanNotesAndStartsTheSelectedRow();
    void followsPlugsAndUnplugs();
    void busyBoardIsSkippedNeverWritten();
    void mainBoardTestStopsWhenTheWindowRebinds();
    void closingLeavesTheBoardsFree();

private:
    StationWindow* openStation(WindowRig& rig);
    int rowOf(StationWindow* station, const QString& path);
    QList<RunRecord> storedRuns();
    bool writeConfig(const QByteArray& text);

    QTemporaryDir m_home;
    QTemporaryDir m_locks;
    QString m_storePath;
};

void TestStationWindow::initTestCase() {
    AppStartup::configure();
    QVERIFY(m_home.isValid());
    QVERIFY(m_locks.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    // Simulated boards are locked through files here, as another program would find them.
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(m_locks.path()));
}

bool TestStationWindow::writeConfig(const QByteArray& text) {
    const QString folder = m_home.filePath("config/trellane");
    QDir().mkpath(folder);
    QFile file(folder + "/trellane.conf");
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Each test its own store.
void TestStationWindow::init() {
    static int count = 0;
    m_storePath = m_home.filePath(QStringLiteral("results-%1.sqlite").arg(++count));
    QVERIFY(writeConfig("store=" + QFile::encodeName(m_storePath) + "\n"));
}

void TestStationWindow::cleanup() {
    QFile::remove(m_storePath);
}

StationWindow* TestStationWindow::openStation(WindowRig& rig) {
    rig.show();
    QTest::keyClick(rig.window.get(), Qt::Key_P, Qt::ControlModifier);
    StationWindow* station = rig.window->stationWindow();
    if (station)
        station->show();
    return station;
}

int TestStationWindow::rowOf(StationWindow* station, const QString& path) {
    for (int row = 0; row < station->rowCount(); ++row) {
        if (station->rowPath(row) == path)
            return row;
    }
    return -1;
}

QList<RunRecord> TestStationWindow::storedRuns() {
    ResultStore store(*StoreLocation::parse(m_storePath));
    return store.runs({}).value_or(QList<RunRecord>{});
}

// Three boards, the main window's among them and one faulty: one click, three verdicts in
// their colours, the faulty channels named, three runs each with its board; the main window's
// buttons wait while its board is tested, and a double-click shows the run in the dialog.
void TestStationWindow::testAllGivesEveryVerdict() {
    WindowRig rig;
    rig.sim->plug(board("a", "A-001"));
    rig.sim->plug(board("b", "B-002"));
    rig.sim->setBoardFaults("sim:b", faultyBoard());
    rig.sim->plug(board("c", "C-003"));
    StationWindow* station = openStation(rig);
    QVERIFY(station);
    QCOMPARE(station->windowTitle(), QStringLiteral("Poste de test"));
    QCOMPARE(rig.window->ActStation->text(), QStringLiteral("Poste de test..."));
    QTRY_COMPARE(station->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY(station->isUsable(row));
    const QString mainPath = rig.window->binding()->device()->Path();
    QVERIFY(rig.allButtonsEnabled(true));

    QTest::mouseClick(station->findChild<QPushButton*>("btnTestAll"), Qt::LeftButton);
    // The bound board's test started with the click: the window's buttons wait for it.
    QVERIFY(station->isTesting(rowOf(station, mainPath)));
    QVERIFY(rig.allButtonsEnabled(false));
    QVERIFY(!rig.window->ActSelfTest->isEnabled());
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(!station->isTesting(row), kTestLimitMs);
    QTRY_VERIFY(rig.allButtonsEnabled(true));

    for (const QString name : {"a", "b", "c"}) {
        const int row = rowOf(station, "sim:" + name);
        const bool pass = name != QLatin1String("b");
        QCOMPARE(station->verdict(row)->text(),
                 pass ? QStringLiteral("RÉUSSI") : QStringLiteral("ÉCHEC"));
        QCOMPARE(centre(station->verdict(row)), pass ? VerdictBanner::kPass : VerdictBanner::kFail);
        // The cell as many as fit, its tooltip every one.
        const QTableWidgetItem* faults = station->table()->item(row, StationWindow::ColFaults);
        QCOMPARE(faults->text().contains("17 bloquée à 0"), !pass);
        QCOMPARE(faults->toolTip().contains("17 bloquée à 0"), !pass);
        QCOMPARE(faults->toolTip().contains("40 couplée à 41"), !pass);
        // The strip: channel 17 red on the faulty board, green everywhere on the others.
        StationStrip* strip = station->strip(row);
        const QImage image = strip->grab().toImage();
        const QRect cell17 = strip->columnRect(17);
        QCOMPARE(image.pixelColor(cell17.center()),
                 pass ? ResultGrid::kOk : ResultGrid::cellColor(ChannelStatus::StuckLow));
        QCOMPARE(image.pixelColor(strip->columnRect(100).center()), ResultGrid::kOk);
    }

    QTRY_COMPARE(storedRuns().size(), 3);
    QStringList boards;
    for (const RunRecord& run : storedRuns()) {
        boards << run.board.path;
        QCOMPARE(run.result.pass(), run.board.path != QLatin1String("sim:b"));
        QCOMPARE(run.board.serialNumber.at(0), run.board.path.back().toUpper());
    }
    boards.sort();
    QCOMPARE(boards, QStringList({"sim:a", "sim:b", "sim:c"}));

    // The faulty run opened from its row, as the history does.
    const int faulty = rowOf(station, "sim:b");
    QTableWidget* table = station->table();
    const QPoint cell =
        table->visualRect(table->model()->index(faulty, StationWindow::ColPort)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    SelfTestDialog* dialog = rig.window->selfTestDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(dialog->lastResult());
    QCOMPARE(dialog->lastResult()->channels[17].status, ChannelStatus::StuckLow);
}

// A code scanned (typed, then Enter) goes with the selected row's next run; with "Tester au
// scan" that run starts at once and the next row is selected for the next unit.
void TestStationWindow::scanNotesAndStartsTheSelectedRow() {
    WindowRig rig;
    for (const QString name : {"a", "b", "c"})
        rig.sim->plug(board(name, name.toUpper() + "-1"));
    StationWindow* station = openStation(rig);
    QVERIFY(station);
    QTRY_COMPARE(station->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY(station->isUsable(row));
    QTableWidget* table = station->table();
    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, {},
        table->visualRect(table->model()->index(1, StationWindow::ColSerial)).center());
    QCOMPARE(table->currentRow(), 1);
    const QString scannedPath = station->rowPath(1);

    auto* scan = station->findChild<QLineEdit*>("edScan");
    // Without "Tester au scan" the code waits for the run.
    QTest::mouseClick(scan, Qt::LeftButton);
    QTest::keyClicks(scan, "OF-2026-118");
    QTest::keyClick(scan, Qt::Key_Return);
    QVERIFY(!station->isTesting(1));
    QCOMPARE(table->item(1, StationWindow::ColNote)->text(), QStringLiteral("OF-2026-118"));
    QVERIFY(scan->text().isEmpty());

    QTest::mouseClick(station->findChild<QCheckBox*>("cbTestOnScan"), Qt::LeftButton);
    QTest::mouseClick(scan, Qt::LeftButton);
    QTest::keyClicks(scan, "SN 4711");
    QTest::keyClick(scan, Qt::Key_Return);
    QVERIFY(station->isTesting(1));
    QCOMPARE(table->currentRow(), 2);
    QVERIFY(!station->isTesting(0));
    QVERIFY(!station->isTesting(2));
    QTRY_VERIFY_WITH_TIMEOUT(!station->isTesting(1), kTestLimitMs);

    QTRY_COMPARE(storedRuns().size(), 1);
    const RunRecord run = storedRuns().first();
    QCOMPARE(run.note, QStringLiteral("SN 4711"));
    QCOMPARE(run.board.path, scannedPath);
    QVERIFY(run.result.pass());
}

// Rows come and go with the boards; a board pulled out under test keeps its row and ends
// "ÉCHEC" with "Carte débranchée".
void TestStationWindow::followsPlugsAndUnplugs() {
    WindowRig rig;
    rig.sim->plug(board("a", "A-1"));
    StationWindow* station = openStation(rig);
    QVERIFY(station);
    QTRY_COMPARE(station->rowCount(), 1);
    rig.sim->plug(board("b", "B-1"));
    rig.sim->plug(board("c", "C-1"));
    // Not a board: never a row.
    rig.sim->plug(WindowRig::other("mouse", "USB Optical Mouse"));
    QTRY_COMPARE(station->rowCount(), 3);
    QCOMPARE(station->rowPath(1), QStringLiteral("sim:b"));
    rig.sim->unplug("sim:a");
    QTRY_COMPARE(station->rowCount(), 2);
    QCOMPARE(station->rowPath(0), QStringLiteral("sim:b"));

    // A long test on a board the main window does not hold, then the board pulled out.
    const QString lanePath = rig.window->binding()->device()->Path() == QLatin1String("sim:b")
                                 ? QStringLiteral("sim:c")
                                 : QStringLiteral("sim:b");
    int row = rowOf(station, lanePath);
    QTRY_VERIFY(station->isUsable(row));
    rig.sim->setBoardFaults(lanePath, [] {
        BoardFaults slow;
        slow.ackDelayMs = 2;
        return slow;
    }());
    QTest::mouseClick(station->testButton(row), Qt::LeftButton);
    QVERIFY(station->isTesting(row));
    QTRY_VERIFY(!rig.sim->writes(lanePath).isEmpty());
    rig.sim->unplug(lanePath);
    QTRY_VERIFY_WITH_TIMEOUT(!station->isTesting(rowOf(station, lanePath)), kTestLimitMs);
    // Its row stays with how the test ended, whatever else comes and goes.
    rig.sim->plug(WindowRig::other("keyboard", "USB Keyboard"));
    rig.settle();
    row = rowOf(station, lanePath);
    QVERIFY(row >= 0);
    QCOMPARE(station->rowCount(), 2);
    QCOMPARE(station->table()->item(row, StationWindow::ColState)->text(),
             QStringLiteral("débranchée"));
    QCOMPARE(station->verdict(row)->text(), QStringLiteral("ÉCHEC"));
    QVERIFY(station->table()
                ->item(row, StationWindow::ColFaults)
                ->text()
                .contains(QStringLiteral("Carte débranchée")));
    // Plugged back: a row again, ready.
    rig.sim->plug(board(lanePath.mid(4), "X-1"));
    QTRY_VERIFY(rowOf(station, lanePath) >= 0 && station->isUsable(rowOf(station, lanePath)));
    QCOMPARE(station->rowCount(), 2);
}

// Another program holds a board: its row says who, "Tester tout" leaves it out, and not one
// byte is written to it.
void TestStationWindow::busyBoardIsSkippedNeverWritten() {
    BoardLock other;
    QCOMPARE(other.tryLock("sim:a"), BoardLock::Result::Taken);
    WindowRig rig;
    rig.sim->plug(board("a", "A-1"));
    rig.sim->plug(board("b", "B-1"));
    rig.sim->plug(board("c", "C-1"));
    StationWindow* station = openStation(rig);
    QVERIFY(station);
    QTRY_COMPARE(station->rowCount(), 3);
    const int busy = rowOf(station, "sim:a");
    QTRY_VERIFY(station->table()
                    ->item(busy, StationWindow::ColState)
                    ->text()
                    .contains(QStringLiteral("utilisée par")));
    QVERIFY(!station->isUsable(busy));
    QVERIFY(!station->testButton(busy)->isEnabled());
    for (const QString path : {"sim:b", "sim:c"})
        QTRY_VERIFY(station->isUsable(rowOf(station, path)));

    QTest::mouseClick(station->findChild<QPushButton*>("btnTestAll"), Qt::LeftButton);
    QVERIFY(!station->isTesting(busy));
    for (int row = 0; row < 3; ++row)
        QTRY_VERIFY_WITH_TIMEOUT(!station->isTesting(row), kTestLimitMs);
    QVERIFY(
        station->findChild<QLabel*>("lblStatus")->text().contains(QStringLiteral("Non testées")));
    QCOMPARE(station->verdict(busy)->text(), QString());
    QVERIFY(rig.sim->writes("sim:a").isEmpty());
    QTRY_COMPARE(storedRuns().size(), 2);
}

// A board plugged in while the station tests the main window's board: the window binds it, so
// that test stops and its row says why, the new board gets nothing from it, and the window's
// buttons come back.
void TestStationWindow::mainBoardTestStopsWhenTheWindowRebinds() {
    WindowRig rig;
    rig.sim->plug(board("a", "A-1"));
    StationWindow* station = openStation(rig);
    QVERIFY(station);
    QTRY_COMPARE(station->rowCount(), 1);
    QTRY_VERIFY(station->isUsable(0));
    QCOMPARE(rig.window->binding()->device()->Path(), QStringLiteral("sim:a"));
    BoardFaults slow;
    slow.ackDelayMs = 2;
    rig.sim->setBoardFaults("sim:a", slow);
    QTest::mouseClick(station->testButton(0), Qt::LeftButton);
    QVERIFY(station->isTesting(0));
    QVERIFY(rig.allButtonsEnabled(false));
    QTRY_VERIFY(rig.sim->writes("sim:a").size() >= 5);

    rig.sim->plug(board("b", "B-1"));
    QTRY_VERIFY_WITH_TIMEOUT(!station->isTesting(rowOf(station, "sim:a")), kTestLimitMs);
    QCOMPARE(rig.window->binding()->device()->Path(), QStringLiteral("sim:b"));
    const int row = rowOf(station, "sim:a");
    QCOMPARE(station->verdict(row)->text(), QStringLiteral("ÉCHEC"));
    QVERIFY(station->table()
                ->item(row, StationWindow::ColFaults)
                ->text()
                .startsWith(
                    QStringLiteral("Test arrêté : la fenêtre principale a pris une autre carte")));
    QVERIFY(rig.sim->writes("sim:b").isEmpty());
    QTRY_VERIFY(rig.allButtonsEnabled(true));
    QVERIFY(rig.window->ActSelfTest->isEnabled());
    QTRY_COMPARE(storedRuns().size(), 1);
    const RunRecord run = storedRuns().first();
    QCOMPARE(run.board.path, QStringLiteral("sim:a"));
    QCOMPARE(run.result.end, SelfTestResult::End::Stopped);
    // The board that came is the window's now, and the station's next run takes it.
    QTRY_VERIFY(station->isUsable(rowOf(station, "sim:b")));
}

// The station goes mid-test: its lanes' threads are joined, the boards it held are free for
// the next program, and still there for the main window, which keeps its own.
void TestStationWindow::closingLeavesTheBoardsFree() {
    WindowRig rig;
    rig.sim->plug(board("a", "A-1"));
    rig.sim->plug(board("b", "B-1"));
    StationWindow* station = openStation(rig);
    QVERIFY(station);
    QTRY_COMPARE(station->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        QTRY_VERIFY(station->isUsable(row));
    const QString mainPath = rig.window->binding()->device()->Path();
    const QString lanePath = mainPath == QLatin1String("sim:a") ? "sim:b" : "sim:a";
    // Boards that answer slowly: the tests are still running when the station goes.
    BoardFaults slow;
    slow.ackDelayMs = 2;
    for (const QString path : {"sim:a", "sim:b"})
        rig.sim->setBoardFaults(path, slow);
    BoardLock probe;
    QCOMPARE(probe.tryLock(lanePath), BoardLock::Result::Held);
    QCOMPARE(station->testAll(), 2);
    QTRY_VERIFY(!rig.sim->writes(lanePath).isEmpty());
    // One lane: the main window's board is tested through the main window's binding.
    QCOMPARE(station->findChildren<StationLane*>().size(), 1);
    delete station;
    QVERIFY(!rig.window->stationWindow());
    QVERIFY(!rig.window->binding()->isLent());
    QCOMPARE(probe.tryLock(lanePath), BoardLock::Result::Taken);
    rig.settle();
    QCOMPARE(rig.sim->enumerate().size(), 2);
    QVERIFY(rig.window->holdsBoard());
    QVERIFY(rig.allButtonsEnabled(true));
}

QTEST_MAIN(TestStationWindow)
#include "tst_stationwindow.moc"
