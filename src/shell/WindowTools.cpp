// SPDX-License-Identifier: MIT
// The "Outils" menu: the channel self-test and the journal of the link's events.
#include "WindowTools.h"

#include "frmMain.h"

#include "BackgroundStore.h"
#include "BoardIdentity.h"
#include "BoundDevicePort.h"
#include "HidBackend.h"
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "HistoryWindow.h"
#include "Journal.h"
#include "JournalWindow.h"
#include "MonotonicClock.h"
#include "SelfTestDialog.h"
#include "StoreConfig.h"
#include "TStatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// What the reports say about the tool and the board under test.
ReportIdentity BoundBoardIdentity(HidDevice* device) {
    // With no device only the tool's name and version are filled. The board's path then stays
    // empty, which showHistory reads as "no board bound".
    ReportIdentity identity;
    identity.toolName = QStringLiteral("trellane");
    identity.toolVersion = QStringLiteral(TRELLANE_VERSION);
    if (device) {
        const HidAttributes& attributes = device->Attributes();
        // Serial number and port: how the history tells this board from others.
        static_cast<HidDeviceInfo&>(identity.board) = device->Info();
        // These fields are set after the base part has been assigned as a whole, so that
        // assignment cannot overwrite them.
        identity.board.path = device->Path();
        identity.board.vendorId = attributes.VendorID;
        identity.board.productId = attributes.ProductID;
        identity.board.versionNumber = attributes.VersionNumber;
        identity.board.product = device->ProductName();
        identity.board.isBoard = true;
    }
    return identity;
}
} // namespace

WindowTools::WindowTools(TfmMain& window)
    : QObject(&window)
    , m_window(window)
    , m_openedUs(monotonicUs()) {
    setObjectName(QStringLiteral("WindowTools"));
    m_journal = new Journal(this);
    m_journal->setObjectName(QStringLiteral("Journal"));
    // The port writes through a callback into this object, so the self-test's images take the same
    // path as the others: selfTestWrite, writeImage, writeReport, and from there into the journal.
    m_selfTestPort = new BoundDevicePort(
        [this](const Payload& image, int& error) { return selfTestWrite(image, error); }, this);
    m_store = new BackgroundStore(this);
    connect(m_store, &BackgroundStore::recorded, this,
            [this](quint64, bool ok, const QString& error) {
                if (!ok)
                    showStoreError(error);
            });
    connect(m_store, &BackgroundStore::runsRead, this,
            [this](quint64 request, const QList<RunRecord>& runs, const QString& error) {
                // Only the answer to the latest request is shown. One for a board asked about
                // earlier would otherwise appear under the new m_historyBoard heading.
                if (request == m_historyRequest && m_historyWindow)
                    m_historyWindow->showRuns(m_historyBoard, runs, error);
            });
}

WindowTools::~WindowTools() {
    // A run still being recorded is waited for; its answer is not.
    disconnect(m_store, nullptr, this, nullptr);
    // The port, the journal and the store are children of this object and are destroyed only after
    // this body, so the dialogs that refer to them must go now. Deleting a dialog that was never
    // opened does nothing, its pointer being null.
    delete m_selfTestDialog;
    delete m_journalWindow;
    delete m_historyWindow;
}

// The journal counts in microseconds. The division truncates, so 1234567 ns becomes 1234, and
// reader times are converted the same way; both must come from the same clock for the events to
// compare.
qint64 WindowTools::monotonicUs() {
    return MonotonicClock::nowNs() / 1000;
}

// Must run before updateState, which uses ActSelfTest without a null check.
void WindowTools::createMenu(QMenu* before) {
    // A reference to the window's own pointer: assigning to it fills ActSelfTest itself, not a
    // local copy. The two other actions are made the same way.
    auto*& selfTest = m_window.ActSelfTest;
    selfTest = new QAction(QStringLiteral("Test automatique des voies..."), m_window.ActionList1);
    selfTest->setObjectName(QStringLiteral("ActSelfTest"));
    selfTest->setToolTip(selfTest->text());
    selfTest->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // Stays disabled until updateState finds a bound board.
    selfTest->setEnabled(false);
    connect(selfTest, &QAction::triggered, this, &WindowTools::showSelfTest);
    auto*& journal = m_window.ActJournal;
    journal = new QAction(QStringLiteral("Journal..."), m_window.ActionList1);
    journal->setObjectName(QStringLiteral("ActJournal"));
    journal->setToolTip(journal->text());
    journal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    connect(journal, &QAction::triggered, this, &WindowTools::showJournal);

    auto*& history = m_window.ActHistory;
    history = new QAction(QStringLiteral("Historique..."), m_window.ActionList1);
    history->setObjectName(QStringLiteral("ActHistory"));
    history->setToolTip(history->text());
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(history, &QAction::triggered, this, &WindowTools::showHistory);

    auto* tools = new QMenu(QStringLiteral("Outils"), m_window.MainMenu1);
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->addAction(selfTest);
    tools->addAction(journal);
    tools->addAction(history);
    m_window.MainMenu1->insertMenu(before->menuAction(), tools);
    // The shortcuts work with the menu closed.
    m_window.addAction(selfTest);
    m_window.addAction(journal);
    m_window.addAction(history);
}

// The order of the tests matters: MyHidDev is checked for null before IsPluggedIn is called on it.
bool WindowTools::boardBound() const {
    return m_window.InterfaceDetected && m_window.MyHidDev && m_window.MyHidDev->IsPluggedIn() &&
           m_window.holdsBoard() && m_window.boardAccessible();
}

// Nothing in this class calls this, so the window has to, after a change of board and after
// selfTestRunningChanged. A running test disables the menu action, but the dialog is told only
// about the board.
void WindowTools::updateState() {
    m_window.ActSelfTest->setEnabled(boardBound() && !m_selfTestRunning);
    if (m_selfTestDialog)
        m_selfTestDialog->setBoardReady(boardBound());
}

// Creates the dialog on first use, for a live test or for a recorded run, and keeps it until the
// destructor.
SelfTestDialog* WindowTools::ensureSelfTestDialog() {
    if (!m_selfTestDialog) {
        m_selfTestDialog = new SelfTestDialog(*m_selfTestPort, &m_window);
        // Both callbacks read the window when they are called, not now, so the dialog gets the
        // output image and the device of that moment even if the board has changed since it was
        // created.
        m_selfTestDialog->setRestoreImage([this] { return Payload(m_window.OutReport.Data); });
        m_selfTestDialog->setIdentity([this] { return BoundBoardIdentity(m_window.MyHidDev); });
        connect(m_selfTestDialog, &SelfTestDialog::testStarted, this, [this] {
            // The flag changes before the signal goes out, here and at the end of a test, so that
            // a slot asking selfTestRunning() gets the new state.
            m_selfTestRunning = true;
            emit selfTestRunningChanged();
        });
        connect(m_selfTestDialog, &SelfTestDialog::testFinished, this,
                [this](const SelfTestResult& result) {
                    m_selfTestRunning = false;
                    // Recorded before the window is told, while the device and the dialog's note
                    // are still those of the run that just ended.
                    recordRun(result);
                    emit selfTestRunningChanged();
                });
    }
    return m_selfTestDialog;
}

void WindowTools::showSelfTest() {
    // A dialog created just now has missed the earlier updateState calls, so it is given the
    // board's state here.
    ensureSelfTestDialog()->setBoardReady(boardBound());
    m_selfTestDialog->show();
    m_selfTestDialog->raise();
    m_selfTestDialog->activateWindow();
}

void WindowTools::showHistory() {
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(&m_window);
        connect(m_historyWindow, &HistoryWindow::runOpened, this, &WindowTools::openRecordedRun);
    }
    // A record made only to obtain boardKey(), so that the key asked for is built the same way as
    // the key of a stored run. An empty key goes to the store as it is, while the window shows
    // "toutes" instead.
    RunRecord bound;
    bound.board = BoundBoardIdentity(m_window.MyHidDev).board;
    const QString board = bound.board.path.isEmpty() ? QString() : bound.boardKey();
    m_historyBoard = board.isEmpty() ? QStringLiteral("toutes") : board;
    QString error;
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    if (const std::optional<StoreLocation> location = StoreLocation::parse(config.store, &error)) {
        m_historyWindow->showReading(m_historyBoard);
        // The newest runs: what a window can show at once.
        m_historyRequest = m_store->readRuns(*location, {board, {}, {}, 1000});
    } else {
        m_historyRequest = 0; // an answer still on its way is no longer wanted
        m_historyWindow->showRuns(m_historyBoard, {}, error);
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void WindowTools::openRecordedRun(const RunRecord& run) {
    // Positional initialisation: the order must follow the members of ReportIdentity.
    const ReportIdentity identity{run.toolName, run.toolVersion, run.board, run.note};
    // The dialog refuses while it is busy with a test. The message goes to the history window,
    // which exists because its signal led here.
    if (!ensureSelfTestDialog()->showRecordedRun(run.result, identity)) {
        m_historyWindow->showMessage(
            QStringLiteral("Un autotest est en cours : ouvrez l'exécution enregistrée quand il "
                           "sera terminé ou arrêté."));
        return;
    }
    showSelfTest();
}

// Reports failure in two ways: a store location that cannot be parsed is shown at once, while a
// failed write comes back later through the recorded signal. m_selfTestDialog is never null here,
// since the call comes from its testFinished signal.
void WindowTools::recordRun(const SelfTestResult& result) {
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    QString error;
    const std::optional<StoreLocation> location = StoreLocation::parse(config.store, &error);
    if (!location) {
        showStoreError(error);
        return;
    }
    const ReportIdentity identity = BoundBoardIdentity(m_window.MyHidDev);
    m_store->record(*location,
                    RunRecord::here(result, identity.board, identity.toolName, identity.toolVersion,
                                    m_selfTestDialog->runNote(), config.recordOperator));
}

void WindowTools::showStoreError(const QString& error) {
    m_window.sbMain->SetPanelText(1, QStringLiteral("Résultat non enregistré : ") + error);
}

void WindowTools::showJournal() {
    if (!m_journalWindow)
        m_journalWindow = new JournalWindow(*m_journal, m_openedUs, &m_window);
    m_journalWindow->show();
    m_journalWindow->raise();
    m_journalWindow->activateWindow();
}

// Returns true when the test may go on, which is not quite the same as a successful write: a board
// that has vanished also gives true, with error still holding the code, and the test is ended by
// the port instead.
bool WindowTools::selfTestWrite(const Payload& image, int& error) {
    quint32 code = 0;
    if (writeImage(image, code))
        return true;
    error = int(code);
    // A board pulled out fails its writes before the device-change scan reports it: the test
    // then ends as unplugged, as it would a moment later, not as a failed write.
    if (m_window.MyHidDev && !boardStillListed()) {
        // Queued, so the loss is delivered from the event loop once this write has returned, and
        // the test is not ended in the middle of its own call.
        QMetaObject::invokeMethod(m_selfTestPort, &BoundDevicePort::deliverLost,
                                  Qt::QueuedConnection);
        return true;
    }
    return false;
}

// Asks the backend for a fresh list, because the window's own state changes only after a scan. The
// caller must have checked MyHidDev for null.
bool WindowTools::boardStillListed() const {
    return BoardIdentity::isStillPresent(m_window.MyHidDev->Info(),
                                         m_window.HidCtl1->Backend()->enumerate());
}

// The guarded way in for the self-test: with no usable board it fails with ENODEV before
// writeReport touches the device.
bool WindowTools::writeImage(const Payload& image, quint32& error) {
    if (!boardBound()) {
        error = ENODEV;
        return false;
    }
    TReportImage report;
    report.Data = image;
    return writeReport(report, error);
}

bool WindowTools::writeReport(const TReportImage& image) {
    quint32 error = 0;
    return writeReport(image, error);
}

// MyHidDev must be set, as it is used without a check; writeImage makes sure of that through
// boardBound.
bool WindowTools::writeReport(const TReportImage& image, quint32& error) {
    HidDevice* device = m_window.MyHidDev;
    // Another program holds the board: not one byte from here.
    if (!m_window.holdsBoard()) {
        // A refusal here leaves no journal entry and emits no writeFailed, as nothing was
        // attempted on the device.
        error = EBUSY;
        return false;
    }
    // The whole image goes out at the device's report length; a longer report is padded
    // with zeros, never filled from beyond the image.
    const quint32 toWrite = device->Caps().OutputReportByteLength;
    const auto framed = frameReport(image.Data);
    // Sized to the larger of the two lengths so that the copy below cannot run past the end. With,
    // say, 33 framed bytes and a report length of 65, the last 32 bytes stay zero.
    std::vector<std::uint8_t> report(std::max<std::size_t>(toWrite, framed.size()), 0);
    std::copy(framed.begin(), framed.end(), report.begin());
    quint32 written = 0;
    error = 0;
    // Stamped before the write: the board's answer can reach the reader before it returns.
    const qint64 beforeUs = monotonicUs();
    const bool ok = device->WriteFile(report.data(), toWrite, written, &error);
    // Journaled before writeFailed is emitted: the entry names the device through
    // m_window.MyHidDev, which a slot might change.
    recordWrite(image.Data, ok, error, beforeUs);
    if (!ok)
        emit writeFailed(device, error);
    return ok;
}

// A successful write keeps its payload, a failed one its code and the product name instead. The
// time is the caller's, taken before the write; the parameter hides the function of the same name.
void WindowTools::recordWrite(const Payload& image, bool ok, quint32 error, qint64 monotonicUs) {
    JournalEvent event;
    event.monotonicUs = monotonicUs;
    if (ok) {
        event.kind = JournalEvent::Kind::Out;
        event.data = image;
    } else {
        event.kind = JournalEvent::Kind::Error;
        event.errorCode = int(error);
        event.text = QStringLiteral("écriture refusée : %1")
                         .arg(m_window.MyHidDev ? m_window.MyHidDev->ProductName() : QString());
    }
    m_journal->append(std::move(event));
}

void WindowTools::recordAcknowledgment(const Payload& payload, qint64 arrivalNs) {
    // Journaled first, so that if the self-test answers by writing its next image at once, that
    // write comes after this acknowledgment in the journal. The journal takes microseconds, the
    // port the full nanoseconds.
    m_journal->appendData(JournalEvent::Kind::In, arrivalNs / 1000, payload);
    m_selfTestPort->deliverAcknowledgment(payload, arrivalNs);
}

void WindowTools::recordDevice(JournalEvent::Kind kind, const QString& deviceLine) {
    JournalEvent event;
    event.monotonicUs = monotonicUs();
    event.kind = kind;
    event.text = deviceLine;
    m_journal->append(std::move(event));
}

void WindowTools::recordReadError(HidDevice* device, quint32 error) {
    JournalEvent event;
    // The reader's time of the failure when it has one.
    const qint64 readerNs = device ? device->DataTimeNs() : 0;
    // Zero means no reader time, as it does for a null device, and the current time is used
    // instead.
    event.monotonicUs = readerNs > 0 ? readerNs / 1000 : monotonicUs();
    event.kind = JournalEvent::Kind::Error;
    event.errorCode = int(error);
    event.text = QStringLiteral("lecture : %1").arg(device ? device->ProductName() : QString());
    m_journal->append(std::move(event));
}

void WindowTools::recordAccessError(quint32 error, const QString& text) {
    JournalEvent event;
    event.monotonicUs = monotonicUs();
    event.kind = JournalEvent::Kind::Error;
    event.errorCode = int(error);
    event.text = text;
    m_journal->append(std::move(event));
}

void WindowTools::boardLost() {
    // Called directly, unlike in selfTestWrite, since no self-test write is in progress on this
    // path.
    m_selfTestPort->deliverLost();
}
