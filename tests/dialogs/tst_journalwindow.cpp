// SPDX-License-Identifier: MIT
#include "../shell/WindowRig.h"

#include "AppFonts.h"
#include "Journal.h"
#include "JournalTableModel.h"
#include "JournalWindow.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

namespace {
// Only the time and the first data byte are chosen. The hex column begins with that byte, so the
// tests below use it as the row's identity: outEvent(1000, 1) shows as 1,000 and a hex text
// starting with 01.
JournalEvent outEvent(qint64 us, quint8 firstByte) {
    JournalEvent e;
    e.monotonicUs = us;
    e.kind = JournalEvent::Kind::Out;
    e.data[0] = firstByte;
    return e;
}

// Goes through data() with the display role, so the tests compare the formatted text a view would
// draw, not the stored event.
QString cell(const JournalTableModel* model, int row, int column) {
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

// One entry per row, in row order, so an index found in this list is also a row number for cell().
QStringList directions(const JournalTableModel* model) {
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << cell(model, row, JournalTableModel::DirectionColumn);
    return out;
}

// Both the type and the object name must match, at any depth below the parent. The result is null
// when nothing does.
template <typename T> T* child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}
} // namespace

// Checks the journal window at two levels. The first two tests drive the real main window over a
// simulated board and read the rows its traffic leaves. The others append events to a Journal of
// their own, which the window under test follows. The table catches up with the journal on a
// timer, so the row counts are waited for with QTRY after an append, while the journal's own size
// can be compared at once.
class TestJournalWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppFonts::Register(); }
    void windowFeedsEveryKindOfEvent();
    void closingStopsNothing();
    void pauseFreezesTheRowsShown();
    void boundedTableCountsDropped();
    void clearAndSaveCsv();
    void saveFailureIsShown();
    void changedChannelsFolded_data();
    void changedChannelsFolded();
};

// Plug, a click, its echo, a read error, the unplug: each a row with its French direction.
void TestJournalWindow::windowFeedsEveryKindOfEvent() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    // Channel 17 is bit 1 of byte 2 (17 = 2 * 8 + 1), hence 0x02. Waiting for the echo here puts
    // the received row in the journal before the read error is injected.
    QTRY_VERIFY(rig.window->InReport.Data[2] == 0x02);
    rig.sim->injectReadError("sim:board", 5);
    rig.settle();
    rig.sim->unplug("sim:board");
    rig.settle();

    // The journal is asked for only after the unplug, so its rows must come from events kept
    // earlier, not from events seen while it was on screen.
    QTest::keyClick(rig.window.get(), Qt::Key_J, Qt::ControlModifier);
    JournalWindow* journal = rig.window->journalWindow();
    QVERIFY(journal);
    QVERIFY(journal->isVisible());
    JournalTableModel* model = journal->model();
    const QStringList kinds = directions(model);
    QCOMPARE(kinds.first(), QStringLiteral("branchement"));
    QVERIFY(kinds.contains(QStringLiteral("erreur")));
    QVERIFY(kinds.contains(QStringLiteral("débranchement")));
    const int out = int(kinds.indexOf(QStringLiteral("envoi")));
    const int in = int(kinds.indexOf(QStringLiteral("réception")));
    // indexOf gives -1 for a missing text and row 0 is the plug, so out > 0 rules out both. The
    // second half puts the echo after the write that caused it.
    QVERIFY(out > 0 && in > out);
    QCOMPARE(cell(model, out, JournalTableModel::ChangedColumn), QStringLiteral("17"));
    QCOMPARE(cell(model, in, JournalTableModel::ChangedColumn), QStringLiteral("17"));
    // The text is grouped by four bytes. Channel 17 sets the third byte to 02, which gives
    // 00000200 for bytes 0 to 3 and zeros for bytes 4 to 7.
    QVERIFY(cell(model, out, JournalTableModel::HexColumn).startsWith("00000200 00000000"));
    QVERIFY(cell(model, kinds.indexOf(QStringLiteral("erreur")), JournalTableModel::HexColumn)
                .contains(QStringLiteral("(code 5)")));
    // Times count from the window's opening: small and in order.
    double last = -1;
    // The time is written with a decimal comma, so it has to be parsed with the French locale.
    // last starts at -1 so that a first row at 0 ms passes, and equal times on neighbouring rows
    // are accepted.
    for (int row = 0; row < model->rowCount(); ++row) {
        const double ms =
            QLocale(QLocale::French).toDouble(cell(model, row, JournalTableModel::TimeColumn));
        QVERIFY2(ms >= last && ms < 60'000, qPrintable(QString::number(ms)));
        last = ms;
    }
}

void TestJournalWindow::closingStopsNothing() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    rig.window->ActJournal->trigger();
    JournalWindow* journal = rig.window->journalWindow();
    QTRY_VERIFY(journal->isVisible());
    // Taken after the plug, whose rows are already there. Later counts are relative to it, so the
    // test does not depend on how many rows a plug makes.
    const int before = journal->model()->rowCount();
    journal->close();
    QVERIFY(!journal->isVisible());

    for (int n : {1, 2, 3})
        QTest::mouseClick(rig.button(n), Qt::LeftButton);
    // Channels 1, 2 and 3 are bits 0x02, 0x04 and 0x08, together 0x0E. Once all three are
    // acknowledged, the last echo has arrived.
    QTRY_COMPARE(rig.window->InReport.Data[0], quint8(0x0E));
    // Three clicks give three writes and three echoes, hence six events, recorded while the
    // journal window was closed.
    QCOMPARE(rig.window->journal()->size(), before + 6);

    rig.window->ActJournal->trigger();
    // Closing only hid the window: the action shows the same object again, and its model then
    // catches up with the six events it missed.
    QCOMPARE(rig.window->journalWindow(), journal);
    QTRY_COMPARE(journal->model()->rowCount(), before + 6);
    const int last = journal->model()->rowCount() - 1;
    QCOMPARE(cell(journal->model(), last, JournalTableModel::DirectionColumn),
             QStringLiteral("réception"));
    // The last echo carries channels 1, 2 and 3 together, but the column names only what differs
    // from the echo before it.
    QCOMPARE(cell(journal->model(), last, JournalTableModel::ChangedColumn), QStringLiteral("3"));
}

void TestJournalWindow::pauseFreezesTheRowsShown() {
    // The journal is declared before the window that follows it, so it is destroyed after it. Its
    // capacity of 4 leaves room for the first three events and is exceeded by the next six.
    Journal journal(4);
    JournalWindow window(journal, 0);
    window.show();
    for (int i = 0; i < 3; ++i)
        journal.append(outEvent(1000 * (i + 1), quint8(i + 1)));
    QTRY_COMPARE(window.model()->rowCount(), 3);

    auto* pause = child<QPushButton>(&window, "btnPause");
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(window.model()->isPaused());
    // The journal rolls past its capacity meanwhile: the frozen rows still say what they said.
    for (int i = 3; i < 9; ++i)
        journal.append(outEvent(1000 * (i + 1), quint8(i + 1)));
    // Three sync periods: a paused model that still followed the journal would have the rows.
    QTest::qWait(3 * JournalTableModel::kSyncMs);
    // The journal now holds events 6 to 9 only. Row 0 still reading 1,000 shows that the paused
    // model keeps the rows itself and does not look them up in the journal.
    QCOMPARE(window.model()->rowCount(), 3);
    QCOMPARE(cell(window.model(), 0, JournalTableModel::TimeColumn), QStringLiteral("1,000"));
    QVERIFY(cell(window.model(), 2, JournalTableModel::HexColumn).startsWith("03"));

    QTest::mouseClick(pause, Qt::LeftButton);
    // No QTRY here: resuming must catch up within the click itself. Nine events in a capacity of 4
    // leave 6 to 9, so row 0 is at 6,000 and row 3 starts with 09.
    QCOMPARE(window.model()->rowCount(), 4);
    QCOMPARE(cell(window.model(), 0, JournalTableModel::TimeColumn), QStringLiteral("6,000"));
    QVERIFY(cell(window.model(), 3, JournalTableModel::HexColumn).startsWith("09"));
}

void TestJournalWindow::boundedTableCountsDropped() {
    Journal journal(5);
    JournalWindow window(journal, 0);
    window.show();
    for (int i = 0; i < 4; ++i)
        journal.append(outEvent(i, quint8(i)));
    QTRY_COMPARE(window.model()->rowCount(), 4);
    // Rows leave at the top and arrive at the bottom, in one catch-up.
    for (int i = 4; i < 12; ++i)
        journal.append(outEvent(i, quint8(i)));
    // Twelve events, 0 to 11, in a capacity of 5 leave 7 to 11. All four rows shown before are
    // gone.
    QTRY_COMPARE(window.model()->rowCount(), 5);
    // Row r holds event 7 + r, so the five rows start with 07, 08, 09, 0A and 0B. The padding to
    // two digits and the capitals follow the column's format.
    for (int row = 0; row < 5; ++row)
        QVERIFY(
            cell(window.model(), row, JournalTableModel::HexColumn)
                .startsWith(QStringLiteral("%1").arg(7 + row, 2, 16, QLatin1Char('0')).toUpper()));
    // Row numbers go on counting the dropped events: the first row left is event 7 counting from
    // 0, so the eighth.
    QCOMPARE(window.model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("8"));
    QCOMPARE(child<QLabel>(&window, "lblCount")->text(),
             QStringLiteral("5 événements, 7 plus anciens écartés"));
}

void TestJournalWindow::clearAndSaveCsv() {
    Journal journal;
    JournalWindow window(journal, 0);
    window.show();
    journal.append(outEvent(10, 0x01));
    JournalEvent plug;
    plug.monotonicUs = 20;
    plug.kind = JournalEvent::Kind::Plug;
    // The comma and the quotes are characters that CSV has to escape, so this row would break if
    // the text were written as it is.
    plug.text = QStringLiteral("Veltrac, \"256\"");
    journal.append(plug);
    journal.append(outEvent(30, 0x03));

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("journal.csv"));
    // Takes the place of the file dialog, which would otherwise wait for a user in the middle of
    // the click.
    window.setFileChooser([&] { return fileName; });
    QTest::mouseClick(child<QPushButton>(&window, "btnSave"), Qt::LeftButton);
    QFile file(fileName);
    // A text file: its lines end as the system's do (CR LF on Windows).
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The file's last line end leaves an empty piece after the split. Skipping it keeps the list
    // at one header and one line per event.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The expected lines come from the events' own CSV functions, so this compares the window's
    // part: the header first, then every event in journal order. The header's text is pinned
    // separately below.
    QStringList expected{JournalEvent::csvHeader()};
    for (int i = 0; i < journal.size(); ++i)
        expected << journal.at(i).toCsvLine();
    QCOMPARE(lines, expected);
    QCOMPARE(lines.first(), QStringLiteral("time_us,kind,hex,changed"));
    QVERIFY(child<QLabel>(&window, "lblMessage")->text().startsWith("3 événements enregistrés"));

    QTest::mouseClick(child<QPushButton>(&window, "btnClear"), Qt::LeftButton);
    // The button empties the journal itself, at once. The table follows at its next sync, which is
    // why its row count is waited for.
    QCOMPARE(journal.size(), 0);
    QTRY_COMPARE(window.model()->rowCount(), 0);
    QCOMPARE(child<QLabel>(&window, "lblCount")->text(), QStringLiteral("0 événements"));
}

void TestJournalWindow::saveFailureIsShown() {
    Journal journal;
    journal.append(outEvent(1, 1));
    JournalWindow window(journal, 0);
    // The folder does not exist, so the file cannot be created there and the save has to fail.
    window.setFileChooser([] { return QStringLiteral("/nonexistent-folder/journal.csv"); });
    QTest::mouseClick(child<QPushButton>(&window, "btnSave"), Qt::LeftButton);
    QVERIFY(child<QLabel>(&window, "lblMessage")->text().startsWith("Impossible d'écrire"));
    // A save that failed must leave the events in the journal, so that the user can try another
    // place.
    QCOMPARE(journal.size(), 1);
}

void TestJournalWindow::changedChannelsFolded_data() {
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<int>{} << QString();
    QTest::newRow("one") << QList<int>{17} << QStringLiteral("17");
    // Three neighbours fold to 0-2, a channel alone stays 5, and two neighbours are already enough
    // for a range: 40-41.
    QTest::newRow("run and singles")
        << QList<int>{0, 1, 2, 5, 40, 41} << QStringLiteral("0-2 5 40-41");
    QList<int> all;
    for (int n = 0; n < 256; ++n)
        all << n;
    QTest::newRow("all") << all << QStringLiteral("0-255");
}

void TestJournalWindow::changedChannelsFolded() {
    QFETCH(QList<int>, channels);
    QFETCH(QString, text);
    QCOMPARE(JournalTableModel::changedText(channels), text);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestJournalWindow)
#include "tst_journalwindow.moc"
