// SPDX-License-Identifier: MIT
#include "StationWindow.h"

#include "BackgroundStore.h"
#include "BoardBinding.h"
#include "BoardSession.h"
#include "BoundDevicePort.h"
#include "HidBackend.h"
#include "HidDevice.h"
#include "SelfTestWording.h"
#include "StationLane.h"
#include "StationStrip.h"
#include "StationVerdict.h"
#include "StoreConfig.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The main window's state label's colours.
const QColor kUsable(0, 255, 0);
const QColor kUnusable(255, 0, 0);
// Often enough for a bar to move smoothly, rarely enough to leave the UI thread idle.
constexpr int kProgressMs = 100;

// A state cell shows one line; updateRow puts the whole text in the tooltip.
QString firstLine(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0);
}

QString dateText(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}
} // namespace

// The backend, the binding and the store must outlive the window, whose handlers and destructor
// use them. The controls are built before the first refresh, which fills the table, and the
// signals are connected before it too, so that the stored runs it asks for find their handler.
StationWindow::StationWindow(HidBackend& backend, BoardBinding& mainBinding, BackgroundStore& store,
                             OptionsProvider options, NoteProvider defaultNote, QWidget* parent)
    : QDialog(parent)
    , m_backend(backend)
    , m_mainBinding(mainBinding)
    , m_store(store)
    , m_options(std::move(options))
    , m_defaultNote(std::move(defaultNote)) {
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(QStringLiteral("Poste de test"));
    createControls();
    // Queued: the main window rescans on the same signals, and its binding follows after.
    auto queueRefresh = [this] {
        // Several signals in a row lead to one refresh. The flag is dropped before refresh() runs,
        // so a change signalled during it queues another instead of being lost.
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_refreshQueued = false;
                refresh();
            },
            Qt::QueuedConnection);
    };
    connect(&m_backend, &HidBackend::devicesChanged, this, queueRefresh);
    connect(&m_mainBinding, &BoardBinding::boundChanged, this, queueRefresh);
    // The main window binds a board that arrives: its port then reaches another board, and
    // a test running through it would judge one board on another's answers.
    connect(&m_mainBinding, &BoardBinding::lentBoardReplaced, this, [this] {
        if (!m_mainTest || !m_mainTest->isRunning())
            return;
        // The note is set before stop(), so it is in place when the end of the test reaches
        // updateRow, which prefers it to the result's own reason.
        const int i = rowOf(m_mainTestPath);
        if (i >= 0)
            m_rows[i].endNote =
                QStringLiteral("Test arrêté : la fenêtre principale a pris une autre carte");
        m_mainTest->stop();
        showMessage(QStringLiteral("Test de %1 arrêté : la fenêtre principale a pris une autre "
                                   "carte.")
                        .arg(m_mainTestPath));
    });
    connect(&m_mainBinding, &BoardBinding::stateChanged, this, queueRefresh);
    connect(&m_store, &BackgroundStore::runsRead, this,
            [this](quint64 request, const QList<RunRecord>& runs, const QString&) {
                // The answer is matched by its request number, not by a row index, because rows
                // may have been sorted or removed since the question. A readRequest of 0 means
                // that the row expects no answer.
                for (int i = 0; i < m_rows.size(); ++i) {
                    Row& row = m_rows[i];
                    if (row.readRequest != request)
                        continue;
                    row.readRequest = 0;
                    // A run finished here meanwhile is newer than the store's answer.
                    if (!runs.isEmpty() && !row.last && !row.testing) {
                        row.last = runs.first();
                        row.runNote = row.last->note;
                    }
                    updateRow(i);
                }
            });
    // The row already shows its verdict when the store answers; a failure to write is only passed
    // on and does not change the row.
    connect(&m_store, &BackgroundStore::recorded, this,
            [this](quint64, bool ok, const QString& error) {
                if (!ok)
                    emit recordFailed(error);
            });
    refresh();
}

StationWindow::~StationWindow() {
    // The handlers are cut first, so the end of this test cannot reach finishRun in a window being
    // destroyed. That also cuts the handler that would take back the loan, hence the explicit
    // setLent(false): without it the main window's buttons would go on waiting.
    if (m_mainTest && m_mainTest->isRunning()) {
        disconnect(m_mainTest, nullptr, this, nullptr);
        m_mainTest->stop();
        m_mainBinding.setLent(false);
    }
    // The test and the lanes go while m_rows and the table still exist, since their handlers use
    // both. Deleting a lane stops its test and waits for its thread.
    delete m_mainTest;
    for (Row& row : m_rows)
        delete row.lane;
}

void StationWindow::createControls() {
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblBoards"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Port"), QStringLiteral("N° de série"), QStringLiteral("État"),
         QStringLiteral("Verdict"), QStringLiteral("Date"), QStringLiteral("Voies en défaut"),
         QStringLiteral("Voies 0 à 255"), QStringLiteral("Note"), QString()});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The current row is the one that receives a scanned code, so one row at most is selected.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setColumnWidth(ColPort, 150);
    m_table->setColumnWidth(ColSerial, 110);
    m_table->setColumnWidth(ColState, 160);
    m_table->setColumnWidth(ColVerdict, 90);
    m_table->setColumnWidth(ColDate, 130);
    m_table->setColumnWidth(ColFaults, 320);
    // The strip needs 260 pixels for 256 columns and its margins; a narrower column would cut off
    // the last channels.
    m_table->setColumnWidth(ColStrip, 262);
    m_table->setColumnWidth(ColNote, 120);
    m_table->setColumnWidth(ColTest, 80);
    // A row with no known run, or whose test is still running, has no result to open and ignores
    // the double click.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_rows.size() && m_rows[row].last)
            emit runOpened(*m_rows[row].last);
    });

    m_testAll = new QPushButton(QStringLiteral("Tester tout"), this);
    m_testAll->setObjectName(QStringLiteral("btnTestAll"));
    // Enter belongs to the scan field: a barcode reader ends every code with it.
    m_testAll->setAutoDefault(false);
    connect(m_testAll, &QPushButton::clicked, this, [this] { testAll(); });

    auto* scanLabel = new QLabel(QStringLiteral("Code scanné :"), this);
    m_scan = new QLineEdit(this);
    m_scan->setObjectName(QStringLiteral("edScan"));
    // The field accepts no more than a run's note may hold, so a code is cut here and not when it
    // is recorded.
    m_scan->setMaxLength(RunRecord::MaxNoteLength);
    m_scan->setPlaceholderText(
        QStringLiteral("note de la prochaine exécution de la ligne choisie"));
    scanLabel->setBuddy(m_scan);
    connect(m_scan, &QLineEdit::returnPressed, this, &StationWindow::scanned);
    m_testOnScan = new QCheckBox(QStringLiteral("Tester au scan"), this);
    m_testOnScan->setObjectName(QStringLiteral("cbTestOnScan"));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    // The label shows scanned codes and device paths, which could otherwise be taken for rich
    // text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);

    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(scanLabel);
    scanRow->addWidget(m_scan, 1);
    scanRow->addWidget(m_testOnScan);
    scanRow->addWidget(m_testAll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(scanRow);
    layout->addWidget(m_status);
    resize(1480, 360);

    // The timer is idle at first: testRow starts it and updateProgress stops it once no row is
    // under test.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressMs);
    connect(m_progressTimer, &QTimer::timeout, this, &StationWindow::updateProgress);
}

// Empty when the main window has no device or its device is unplugged. refresh() compares this
// path with each board's to tell the main window's row from those that need a lane.
QString StationWindow::mainPath() const {
    HidDevice* device = m_mainBinding.device();
    return device && device->IsPluggedIn() ? device->Path() : QString();
}

// Row indexes change whenever refresh() sorts or drops rows, so handlers that outlive a call keep
// the path and look the index up again. The result is -1 when the board has no row.
int StationWindow::rowOf(const QString& path) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].board.path == path)
            return i;
    }
    return -1;
}

// Rows follow the boards present; a row under test stays until its test ends.
void StationWindow::refresh() {
    // The new list is built in two passes: boards present take their old row out of m_rows or get
    // a new one, then the rows left over, whose boards are absent, are kept or dropped.
    QList<DeviceEntry> boards = BoardSession::listDevices(m_backend);
    boards.removeIf([](const DeviceEntry& entry) { return !entry.isBoard; });
    const QString boundPath = mainPath();
    // The selection is remembered by path, since sorting may give the same board another index.
    const QString selected = rowPath(m_table->currentRow());
    QList<Row> rows;
    for (const DeviceEntry& board : boards) {
        const int old = rowOf(board.path);
        Row row;
        if (old >= 0) {
            // Taking the row out keeps its results, notes and lane, and leaves in m_rows only the
            // boards that are no longer present.
            row = m_rows.takeAt(old);
        } else {
            row.board = board;
        }
        // The path is what identifies the row; the rest of the entry is replaced by what was just
        // listed.
        row.board = board;
        row.gone = false;
        const bool main = board.path == boundPath;
        // The main window took the board, or let it go: it changes hands once no test runs.
        if (main != row.main && !row.testing) {
            // The lane's thread has ended when delete returns. For a row that was the main
            // window's, the pointer is null and this does nothing; the next step then creates its
            // lane.
            delete row.lane;
            row.lane = nullptr;
            row.main = main;
        }
        // This serves new boards and those the main window has let go. A row still under the main
        // window's test keeps row.main, and so gets no second holder before that test ends.
        if (!row.main && !row.lane) {
            row.lane = new StationLane(m_backend, board, this);
            StationLane* lane = row.lane;
            // The handler looks for its lane in the rows each time, because an index captured here
            // would be wrong after the next sort.
            connect(lane, &StationLane::stateChanged, this, [this, lane] {
                for (int i = 0; i < m_rows.size(); ++i) {
                    if (m_rows[i].lane != lane)
                        continue;
                    // Refused on the lane's thread: the board went or was taken meanwhile.
                    if (m_rows[i].testing && !lane->isTesting()) {
                        m_rows[i].testing = false;
                        verdict(i)->clear();
                    }
                    updateRow(i);
                    showStatus();
                }
            });
            connect(lane, &StationLane::testFinished, this,
                    [this, lane](const SelfTestResult& result) {
                        finishRun(lane->board().path, result);
                    });
        }
        // Only a new row asks the store. A known row already has its last run, or its request is
        // still on the way.
        if (old < 0)
            readLastRun(row);
        rows.append(std::move(row));
    }
    // Pulled out under test: the row stays, with how its test ended, until the board comes
    // back or the next "Tester tout".
    for (Row& row : m_rows) {
        // A board pulled out under test passes here twice: first with testing set, when the lane
        // is kept so that it can deliver its result, then on a later refresh with only gone set,
        // when the lane is deleted and the verdict stays. A row that is neither is dropped with
        // its lane.
        if (row.testing || row.gone) {
            row.gone = true;
            if (!row.testing) {
                delete row.lane;
                row.lane = nullptr;
            }
            rows.append(std::move(row));
        } else {
            delete row.lane;
        }
    }
    // Rows are ordered by physical port, so a fixture keeps its place relative to the others. The
    // path decides between equal ports; boards with an empty port come first.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.board.physicalPort, a.board.path) <
               std::tie(b.board.physicalPort, b.board.path);
    });
    // rebuildTable and rowOf read m_rows, so the new list must be in place before either is
    // called.
    m_rows = std::move(rows);
    rebuildTable();
    // If the selected board is gone, the table's current row is left as it is, and the first row
    // is chosen only when there is none.
    const int again = rowOf(selected);
    if (again >= 0)
        m_table->selectRow(again);
    else if (!m_rows.isEmpty() && m_table->currentRow() < 0)
        m_table->selectRow(0);
}

// Cells and widgets belong to a position in the table, not to a board, and are reused when rows
// move. So updateRow runs for each row afterwards, to replace what the position showed for another
// board.
void StationWindow::rebuildTable() {
    m_table->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        for (int column : {ColPort, ColSerial, ColState, ColDate, ColFaults, ColNote}) {
            if (!m_table->item(i, column))
                m_table->setItem(i, column, new QTableWidgetItem);
        }
        if (!qobject_cast<StationVerdict*>(m_table->cellWidget(i, ColVerdict)))
            m_table->setCellWidget(i, ColVerdict, new StationVerdict);
        if (!qobject_cast<StationStrip*>(m_table->cellWidget(i, ColStrip)))
            m_table->setCellWidget(i, ColStrip, new StationStrip);
        if (!qobject_cast<QPushButton*>(m_table->cellWidget(i, ColTest))) {
            auto* button = new QPushButton(QStringLiteral("Tester"));
            button->setObjectName(QStringLiteral("btnTestRow"));
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, button] {
                // The button looks for its own position when clicked, so it tests the board now
                // shown beside it.
                for (int row = 0; row < m_table->rowCount(); ++row) {
                    if (m_table->cellWidget(row, ColTest) == button)
                        testRow(row);
                }
            });
            m_table->setCellWidget(i, ColTest, button);
        }
        updateRow(i);
    }
    showStatus();
}

void StationWindow::updateRow(int i) {
    // Between the change of m_rows and the end of rebuildTable the table may have fewer rows than
    // the list, and its cells may not exist yet.
    if (i < 0 || i >= m_rows.size() || i >= m_table->rowCount())
        return;
    const Row& row = m_rows[i];
    // Device strings are outside input: items show them as plain text.
    const QString port = row.board.physicalPort.isEmpty() ? row.board.path : row.board.physicalPort;
    m_table->item(i, ColPort)->setText(port);
    m_table->item(i, ColPort)->setToolTip(row.board.path);
    m_table->item(i, ColSerial)->setText(row.board.serialNumber);

    const bool usable = isUsable(i);
    QString state;
    QString problem;
    if (row.gone) {
        state = QStringLiteral("débranchée");
    } else if (row.main) {
        problem = m_mainBinding.lockProblem();
        // A lock problem is shown before an access problem; the second is asked for only when
        // there is no first.
        if (problem.isEmpty())
            problem = m_mainBinding.accessProblem();
        state = !problem.isEmpty()       ? firstLine(problem)
                : row.testing            ? QStringLiteral("en test (fenêtre principale)")
                : m_mainBinding.isLent() ? QStringLiteral("en test dans l'autotest")
                                         : QStringLiteral("prête (fenêtre principale)");
    } else {
        // A row that is neither gone nor the main window's has a lane, given by refresh(), so the
        // pointer is not tested here.
        problem = row.lane->problem();
        state = !problem.isEmpty() ? firstLine(problem)
                : row.testing      ? QStringLiteral("en test")
                : usable           ? QStringLiteral("prête")
                                   : QStringLiteral("ouverture…");
    }
    QTableWidgetItem* stateItem = m_table->item(i, ColState);
    stateItem->setText(state);
    // A board under test stays green even when isUsable says no, as for one pulled out whose test
    // has not ended yet.
    stateItem->setBackground(usable || row.testing ? kUsable : kUnusable);
    stateItem->setForeground(Qt::black);
    // A tooltip guesses whether its text is rich. Converting the problem to escaped text shows any
    // markup in it literally and keeps its line breaks.
    stateItem->setToolTip(problem.isEmpty() ? QString()
                                            : Qt::convertFromPlainText(problem, Qt::WhiteSpacePre));

    auto* verdictCell = verdict(i);
    auto* stripCell = strip(i);
    QTableWidgetItem* faults = m_table->item(i, ColFaults);
    // The verdict cell is left alone during a test: showProgress draws there, and a clear() here
    // would erase the bar at each state change.
    if (row.testing) {
        faults->setText(QString());
        stripCell->clear();
    } else if (row.last) {
        const SelfTestResult& result = row.last->result;
        verdictCell->showVerdict(result.pass());
        m_table->item(i, ColDate)->setText(dateText(result.finished));
        QString text = SelfTestWording::faultyChannels(result, m_table->fontMetrics(),
                                                       m_table->columnWidth(ColFaults) - 8, 1);
        // The window's own explanation, such as the main window taking another board, replaces the
        // general reason given by the result.
        const QString reason =
            row.endNote.isEmpty() ? SelfTestWording::endReason(result) : row.endNote;
        // The reason comes before the channels, joined by " ; "; when only one of them exists it
        // stands alone, without a separator.
        if (!reason.isEmpty())
            text = text.isEmpty() ? reason : reason + QStringLiteral(" ; ") + text;
        faults->setText(text);
        faults->setToolTip(
            SelfTestWording::faultyChannels(result, m_table->fontMetrics(), 600, 20));
        stripCell->setChannels(result.channels);
    } else {
        verdictCell->clear();
        m_table->item(i, ColDate)->setText(QString());
        faults->setText(QString());
        stripCell->clear();
    }
    // A code scanned for the next run hides the note of the last one until that next run takes it
    // over.
    m_table->item(i, ColNote)->setText(!row.pendingNote.isEmpty() ? row.pendingNote : row.runNote);
    testButton(i)->setEnabled(usable && !row.testing);
}

void StationWindow::updateProgress() {
    bool any = false;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (!row.testing)
            continue;
        any = true;
        // Only lanes are polled, through their atomic counters. The main window's row has no lane:
        // its test reports by signal, in startMainTest.
        if (row.lane)
            verdict(i)->showProgress(row.lane->stepsDone(), row.lane->stepsTotal());
    }
    if (!any)
        m_progressTimer->stop();
}

// Any index outside the list gives an empty path, including the -1 of a table without a current
// row.
QString StationWindow::rowPath(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].board.path : QString();
}

bool StationWindow::isTesting(int row) const {
    return row >= 0 && row < m_rows.size() && m_rows[row].testing;
}

bool StationWindow::isUsable(int i) const {
    if (i < 0 || i >= m_rows.size() || m_rows[i].gone)
        return false;
    const Row& row = m_rows[i];
    // The main window's board can be lent to this window's test or to the self-test dialog.
    // row.testing tells them apart: lent for this row's own test it still counts as usable, lent
    // to the dialog it does not.
    if (row.main)
        return m_mainBinding.usable() && (row.testing || !m_mainBinding.isLent());
    return row.lane && row.lane->usable();
}

// Null when the cell has no such widget. Callers use the result unchecked, so the row must have
// been through rebuildTable.
StationVerdict* StationWindow::verdict(int row) const {
    return qobject_cast<StationVerdict*>(m_table->cellWidget(row, ColVerdict));
}

StationStrip* StationWindow::strip(int row) const {
    return qobject_cast<StationStrip*>(m_table->cellWidget(row, ColStrip));
}

QPushButton* StationWindow::testButton(int row) const {
    return qobject_cast<QPushButton*>(m_table->cellWidget(row, ColTest));
}

bool StationWindow::testRow(int i) {
    // This comes before any change to the row, so a board that is not ready, or is already under
    // test, keeps its scanned code and its last verdict.
    if (!isUsable(i) || m_rows[i].testing)
        return false;
    Row& row = m_rows[i];
    // The note is fixed when the test starts, and finishRun records this one. A code scanned
    // during the test goes to pendingNote and waits for the next run. The default note is asked
    // for only when nothing was scanned.
    row.runNote = !row.pendingNote.isEmpty() ? row.pendingNote : m_defaultNote();
    row.pendingNote.clear();
    row.endNote.clear();
    // The old verdict goes at once, so it cannot be taken for the result of the test now starting.
    row.last.reset();
    row.readRequest = 0; // an older run still on its way from the store is not wanted
    if (row.main) {
        startMainTest(row);
    } else {
        SelfTestOptions options = m_options();
        // Not the window's board: it is left with every channel off.
        options.restoreImage = Payload{};
        // The lane may refuse, and then no test is running. It may also refuse later, on its own
        // thread; the stateChanged handler in refresh() then takes testing back.
        row.testing = row.lane->startTest(options);
    }
    if (!row.testing)
        return false;
    // With a total of 0 the cell reads "en cours" until the first real counts arrive.
    verdict(i)->showProgress(0, 0);
    m_progressTimer->start();
    updateRow(i);
    return true;
}

void StationWindow::startMainTest(Row& row) {
    // The previous test object is kept after its end and deleted only here or in the destructor,
    // not from within its own finished signal.
    delete m_mainTest;
    // The dialog's options, its restore image the window's buttons.
    m_mainTest = new SelfTest(m_mainBinding.selfTestPort(), m_options(), this);
    // The handlers capture the path and not the row, whose reference would dangle once refresh()
    // rebuilds the list.
    const QString path = row.board.path;
    m_mainTestPath = path;
    connect(m_mainTest, &SelfTest::progress, this,
            [this, path](int done, int total, SelfTestPattern, int) {
                const int i = rowOf(path);
                if (i >= 0)
                    verdict(i)->showProgress(done, total);
            });
    connect(m_mainTest, &SelfTest::finished, this, [this, path](const SelfTestResult& result) {
        // The loan ends before finishRun, whose updateRow asks isUsable: with testing cleared and
        // the board still lent, the row's button would stay disabled.
        m_mainBinding.setLent(false);
        finishRun(path, result);
    });
    // Set before the board is lent: a lent board whose row is not under test counts as taken by
    // the dialog's self-test. Both precede start(), so even a test that ended at once would find
    // the state it has to undo.
    row.testing = true;
    // Lent: the main window's buttons wait, as during the dialog's own test.
    m_mainBinding.setLent(true);
    m_mainTest->start();
}

int StationWindow::testAll() {
    // Rows of unplugged boards are dropped first, with their old verdicts. One whose test has not
    // ended stays, as its result is still to come.
    const qsizetype before = m_rows.size();
    m_rows.removeIf([](const Row& row) {
        if (!row.gone || row.testing)
            return false;
        delete row.lane;
        return true;
    });
    if (m_rows.size() != before)
        rebuildTable();
    int started = 0;
    QStringList skipped;
    for (int i = 0; i < m_rows.size(); ++i) {
        // A board already under test is neither started again nor listed as skipped.
        if (m_rows[i].testing)
            continue;
        if (testRow(i)) {
            ++started;
            continue;
        }
        // The reason for the skip is the text of the state column, so the message reads, for
        // example, "Non testées : 1-4 (ouverture…)".
        const QString state = m_table->item(i, ColState)->text();
        skipped << QStringLiteral("%1 (%2)").arg(m_table->item(i, ColPort)->text(), state);
    }
    // Kept in a member because showStatus rewrites the whole label at each change; the list stays
    // visible until the next call of testAll.
    m_skipped = skipped.isEmpty()
                    ? QString()
                    : QStringLiteral("Non testées : ") + skipped.join(QStringLiteral(", "));
    showStatus();
    return started;
}

// Tests of lanes and of the main window's board both end here: the row leaves the test, the run is
// sent to the store and then shown. If the path has no row any more, the result is neither
// recorded nor shown.
void StationWindow::finishRun(const QString& path, const SelfTestResult& result) {
    const int i = rowOf(path);
    if (i < 0)
        return;
    Row& row = m_rows[i];
    row.testing = false;
    // The lane may tell before the list does: the row stays either way.
    if (result.end == SelfTestResult::End::Unplugged)
        row.gone = true;
    // The tool's name and version, as the main window's reports give them.
    const ReportIdentity tool = m_mainBinding.identity();
    // The settings are read again for each run, so a changed store location applies to the next
    // result without reopening the window.
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    RunRecord run = RunRecord::here(result, row.board, tool.toolName, tool.toolVersion, row.runNote,
                                    config.recordOperator);
    QString error;
    // A location that cannot be parsed leaves its reason in error, which is passed on at once. The
    // verdict is shown in either case.
    if (const std::optional<StoreLocation> location = StoreLocation::parse(config.store, &error))
        m_store.record(*location, run);
    else
        emit recordFailed(error);
    // A board unplugged under test keeps its row, and this verdict, until the next change of
    // the boards present.
    row.last = run;
    updateRow(i);
    showStatus();
}

// The call only sends the question and keeps its number; the constructor's runsRead handler fills
// the row. With an unusable store location no request is made and the row simply shows no earlier
// run.
void StationWindow::readLastRun(Row& row) {
    RunRecord key;
    key.board = row.board;
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    if (const std::optional<StoreLocation> location = StoreLocation::parse(config.store))
        row.readRequest = m_store.readRuns(*location, {key.boardKey(), {}, {}, 1});
}

// The code goes to the current row as the note of its next run. With the box ticked the test
// starts too and the selection moves down one row, wrapping at the end: with 3 rows, row 2 is
// followed by row 0.
void StationWindow::scanned() {
    const QString code = m_scan->text().trimmed();
    // Cleared before any check, so the next barcode never joins the end of this one, even when the
    // code is refused.
    m_scan->clear();
    if (code.isEmpty())
        return;
    const int i = m_table->currentRow();
    if (i < 0 || i >= m_rows.size()) {
        m_status->setText(QStringLiteral("Choisissez d'abord la ligne de la carte : le code « %1 » "
                                         "n'a été donné à aucune.")
                              .arg(code));
        return;
    }
    // A second code for the same row replaces the first if no run has used it yet.
    m_rows[i].pendingNote = code;
    updateRow(i);
    // Without the automatic test the selection stays where it is, so a wrong code can be corrected
    // by scanning again.
    if (!m_testOnScan->isChecked())
        return;
    if (!testRow(i))
        m_status->setText(
            QStringLiteral("%1 : pas de test (%2) ; le code reste pour le prochain.")
                .arg(m_table->item(i, ColPort)->text(), m_table->item(i, ColState)->text()));
    // The operator scans the next unit for the next fixture.
    if (!m_rows.isEmpty())
        m_table->selectRow((i + 1) % int(m_rows.size()));
    // The reader types like a keyboard, so the field must have the focus for the next code to land
    // in it.
    m_scan->setFocus();
}

// A row under test counts only as such. With 5 boards, 1 under test, 2 passed and 1 failed, the
// fifth has no known run and appears only in the total. Runs read back from the store count like
// those made here.
void StationWindow::showStatus() {
    int pass = 0;
    int fail = 0;
    int testing = 0;
    for (const Row& row : m_rows) {
        if (row.testing)
            ++testing;
        else if (row.last)
            ++(row.last->result.pass() ? pass : fail);
    }
    QString text = QStringLiteral("%1 carte(s) : %2 en test, %3 réussie(s), %4 en échec")
                       .arg(m_rows.size())
                       .arg(testing)
                       .arg(pass)
                       .arg(fail);
    if (!m_skipped.isEmpty())
        text += QStringLiteral(". ") + m_skipped;
    m_status->setText(text);
}

// The message lasts until the next showStatus, which writes the counts over it.
void StationWindow::showMessage(const QString& message) {
    m_status->setText(message);
}

#include "moc_StationWindow.cpp"
