// SPDX-License-Identifier: MIT
#include "BoundBoardSelfTest.h"

#include "BackgroundStore.h"
#include "BoardBinding.h"
#include "BoundDevicePort.h"
#include "SelfTestDialog.h"
#include "StoreConfig.h"

#include <utility>

namespace {
// As the dialog names a board: its serial number, else its path.
QString boardName(const DeviceEntry& board) {
    return board.serialNumber.isEmpty() ? board.path : board.serialNumber;
}
} // namespace

BoundBoardSelfTest::BoundBoardSelfTest(BoardBinding& binding, BackgroundStore& store,
                                       std::function<Payload()> restoreImage, QWidget* dialogParent)
    : QObject(dialogParent)
    , m_binding(binding)
    , m_store(store)
    , m_restoreImage(std::move(restoreImage))
    , m_dialogParent(dialogParent) {
    setObjectName(QStringLiteral("BoundBoardSelfTest"));
    // The window binds a board that arrives: the test cannot go on with another board's
    // answers, nor write to it.
    connect(&m_binding, &BoardBinding::lentBoardReplaced, this, [this] {
        // The port may be lent to a test run elsewhere, which is not this dialog's to stop. The
        // check also ensures that m_dialog is not null below.
        if (!isRunning())
            return;
        // The binding already names the new board here; runIdentity() still names the one the run
        // started on.
        m_dialog->stopTestBecause(
            QStringLiteral("Test arrêté : la fenêtre principale a pris la carte %1, arrivée "
                           "pendant le test. Le résultat est celui de la carte %2.")
                .arg(boardName(m_binding.identity().board),
                     boardName(m_dialog->runIdentity().board)));
    });
}

BoundBoardSelfTest::~BoundBoardSelfTest() {
    delete m_dialog;
}

// Makes and connects the dialog at first use; later calls return the same one, so each signal
// stays connected once.
SelfTestDialog* BoundBoardSelfTest::ensureDialog() {
    if (!m_dialog) {
        m_dialog = new SelfTestDialog(m_binding.selfTestPort(), m_dialogParent);
        // Both functions ask when they are called, so the dialog gets the buttons and the board of
        // that moment, not those of its creation.
        m_dialog->setRestoreImage([this] { return m_restoreImage(); });
        m_dialog->setIdentity([this] { return m_binding.identity(); });
        connect(m_dialog, &SelfTestDialog::testStarted, this, [this] { m_binding.setLent(true); });
        connect(m_dialog, &SelfTestDialog::testFinished, this,
                [this](const SelfTestResult& result) {
                    // Recorded while the port is still lent, before the window reacts to its
                    // return.
                    recordRun(result);
                    m_binding.setLent(false);
                });
    }
    return m_dialog;
}

void BoundBoardSelfTest::show() {
    // Asked afresh, since setBoardReady() drops what it is told while there is no dialog.
    ensureDialog()->setBoardReady(m_binding.usable());
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void BoundBoardSelfTest::setBoardReady(bool ready) {
    if (m_dialog)
        m_dialog->setBoardReady(ready);
}

bool BoundBoardSelfTest::showRecordedRun(const SelfTestResult& result,
                                         const ReportIdentity& identity) {
    // A refusal returns before show(), so the window is neither raised nor activated.
    if (!ensureDialog()->showRecordedRun(result, identity))
        return false;
    show();
    return true;
}

SelfTestOptions BoundBoardSelfTest::options() {
    // May create the dialog without showing it; the options are then its initial ones.
    return ensureDialog()->options();
}

QString BoundBoardSelfTest::note() {
    return ensureDialog()->note();
}

bool BoundBoardSelfTest::isRunning() const {
    return m_dialog && m_dialog->isRunning();
}

void BoundBoardSelfTest::recordRun(const SelfTestResult& result) {
    // Read for each run, so a changed store setting applies to the next run without a restart.
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    QString error;
    const std::optional<StoreLocation> location = StoreLocation::parse(config.store, &error);
    // Without a usable location the run is not stored; recordFailed() carries the reason.
    if (!location) {
        emit recordFailed(error);
        return;
    }
    // The board the run started on, whichever the window holds now.
    const ReportIdentity identity = m_dialog->runIdentity();
    m_store.record(*location,
                   RunRecord::here(result, identity.board, identity.toolName, identity.toolVersion,
                                   identity.note, config.recordOperator));
}

#include "moc_BoundBoardSelfTest.cpp"
