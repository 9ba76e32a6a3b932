// SPDX-License-Identifier: MIT
#include "BoundBoardSelfTest.h"

#include "BackgroundStore.h"
#include "BoardBinding.h"
#include "BoundDevicePort.h"
#include "SelfTestDialog.h"
#include "StoreConfig.h"

#include <utility>

BoundBoardSelfTest::BoundBoardSelfTest(BoardBinding& binding, BackgroundStore& store,
                                       std::function<Payload()> restoreImage, QWidget* dialogParent)
    : QObject(dialogParent)
    , m_binding(binding)
    , m_store(store)
    , m_restoreImage(std::move(restoreImage))
    , m_dialogParent(dialogParent) {
    setObjectName(QStringLiteral("BoundBoardSelfTest"));
}

BoundBoardSelfTest::~BoundBoardSelfTest() {
    delete m_dialog;
}

SelfTestDialog* BoundBoardSelfTest::ensureDialog() {
    if (!m_dialog) {
        m_dialog = new SelfTestDialog(m_binding.selfTestPort(), m_dialogParent);
        m_dialog->setRestoreImage([this] { return m_restoreImage(); });
        m_dialog->setIdentity([this] { return m_binding.identity(); });
        connect(m_dialog, &SelfTestDialog::testStarted, this, [this] { m_binding.setLent(true); });
        connect(m_dialog, &SelfTestDialog::testFinished, this,
                [this](const SelfTestResult& result) {
                    recordRun(result);
                    m_binding.setLent(false);
                });
    }
    return m_dialog;
}

void BoundBoardSelfTest::show() {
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
    if (!ensureDialog()->showRecordedRun(result, identity))
        return false;
    show();
    return true;
}

SelfTestOptions BoundBoardSelfTest::options() {
    return ensureDialog()->options();
}

QString BoundBoardSelfTest::note() {
    return ensureDialog()->note();
}

bool BoundBoardSelfTest::isRunning() const {
    return m_dialog && m_dialog->isRunning();
}

void BoundBoardSelfTest::recordRun(const SelfTestResult& result) {
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    QString error;
    const std::optional<StoreLocation> location = StoreLocation::parse(config.store, &error);
    if (!location) {
        emit recordFailed(error);
        return;
    }
    const ReportIdentity identity = m_binding.identity();
    m_store.record(*location,
                   RunRecord::here(result, identity.board, identity.toolName, identity.toolVersion,
                                   m_dialog->runNote(), config.recordOperator));
}
