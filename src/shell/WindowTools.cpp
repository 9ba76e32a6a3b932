// SPDX-License-Identifier: MIT
// The "Outils" menu: the channel self-test and the journal of the link's events.
#include "shell/frmMain.h"

#include "HidBackend.h"
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "Journal.h"
#include "MonotonicClock.h"
#include "dialogs/JournalWindow.h"
#include "dialogs/SelfTestDialog.h"
#include "link/BoundDevicePort.h"
#include "shell/TStatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// What the reports say about the tool and the board under test.
ReportIdentity BoundBoardIdentity(HidDevice* MyHidDev) {
    ReportIdentity identity;
    identity.toolName = QStringLiteral("trellane");
    identity.toolVersion = QStringLiteral(TRELLANE_VERSION);
    if (MyHidDev) {
        const HidAttributes& attributes = MyHidDev->Attributes();
        identity.board.path = MyHidDev->Path();
        identity.board.vendorId = attributes.VendorID;
        identity.board.productId = attributes.ProductID;
        identity.board.version = attributes.VersionNumber;
        identity.board.product = MyHidDev->ProductName();
        identity.board.isBoard = true;
    }
    return identity;
}
} // namespace

qint64 TfmMain::MonotonicUs() {
    return MonotonicClock::nowNs() / 1000;
}

void TfmMain::CreateTools() {
    m_openedUs = MonotonicUs();
    m_journal = new Journal(this);
    m_journal->setObjectName(QStringLiteral("Journal"));
    m_selfTestPort =
        new BoundDevicePort([this](const Payload& image) { return SelfTestWrite(image); }, this);
}

void TfmMain::CreateToolsMenu(QMenu* before) {
    ActSelfTest = new QAction(QStringLiteral("Test automatique des voies..."), ActionList1);
    ActSelfTest->setObjectName(QStringLiteral("ActSelfTest"));
    ActSelfTest->setToolTip(ActSelfTest->text());
    ActSelfTest->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    ActSelfTest->setEnabled(false);
    connect(ActSelfTest, &QAction::triggered, this, &TfmMain::ActSelfTestExecute);
    ActJournal = new QAction(QStringLiteral("Journal..."), ActionList1);
    ActJournal->setObjectName(QStringLiteral("ActJournal"));
    ActJournal->setToolTip(ActJournal->text());
    ActJournal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    connect(ActJournal, &QAction::triggered, this, &TfmMain::ActJournalExecute);

    auto* tools = new QMenu(QStringLiteral("Outils"), MainMenu1);
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->addAction(ActSelfTest);
    tools->addAction(ActJournal);
    MainMenu1->insertMenu(before->menuAction(), tools);
    // The shortcuts work with the menu closed.
    addAction(ActSelfTest);
    addAction(ActJournal);
}

void TfmMain::DestroyTools() {
    // The dialog's test uses the port and the window's device: it goes first.
    delete m_selfTestDialog;
    delete m_journalWindow;
}

bool TfmMain::BoardBound() const {
    return InterfaceDetected && MyHidDev && MyHidDev->IsPluggedIn();
}

void TfmMain::UpdateToolsState() {
    ActSelfTest->setEnabled(BoardBound() && !m_selfTestRunning);
    if (m_selfTestDialog)
        m_selfTestDialog->setBoardReady(BoardBound());
}

void TfmMain::ActSelfTestExecute() {
    if (!m_selfTestDialog) {
        m_selfTestDialog = new SelfTestDialog(*m_selfTestPort, this);
        m_selfTestDialog->setRestoreImage([this] { return Payload(OutReport.Data); });
        m_selfTestDialog->setIdentity([this] { return BoundBoardIdentity(MyHidDev); });
        connect(m_selfTestDialog, &SelfTestDialog::testStarted, this, [this] {
            m_selfTestRunning = true;
            UpdateDeviceState();
        });
        connect(m_selfTestDialog, &SelfTestDialog::testFinished, this, [this] {
            m_selfTestRunning = false;
            UpdateDeviceState();
        });
    }
    m_selfTestDialog->setBoardReady(BoardBound());
    m_selfTestDialog->show();
    m_selfTestDialog->raise();
    m_selfTestDialog->activateWindow();
}

void TfmMain::ActJournalExecute() {
    if (!m_journalWindow)
        m_journalWindow = new JournalWindow(*m_journal, m_openedUs, this);
    m_journalWindow->show();
    m_journalWindow->raise();
    m_journalWindow->activateWindow();
}

bool TfmMain::SelfTestWrite(const Payload& image) {
    if (WriteImage(image))
        return true;
    // A board pulled out fails its writes before the device-change scan reports it: the test
    // then ends as unplugged, as it would a moment later, not as a failed write.
    if (MyHidDev && !BoardStillListed()) {
        QMetaObject::invokeMethod(m_selfTestPort, &BoundDevicePort::deliverLost,
                                  Qt::QueuedConnection);
        return true;
    }
    return false;
}

bool TfmMain::BoardStillListed() const {
    const QString path = MyHidDev->Path();
    const QList<HidDeviceInfo> present = HidCtl1->Backend()->enumerate();
    return std::any_of(present.begin(), present.end(),
                       [&](const HidDeviceInfo& info) { return info.path == path; });
}

bool TfmMain::WriteImage(const Payload& image) {
    if (!BoardBound())
        return false;
    TReportImage report;
    report.Data = image;
    return WriteReport(report);
}

bool TfmMain::WriteReport(const TReportImage& image) {
    // The whole image goes out at the device's report length; a longer report is padded
    // with zeros, never filled from beyond the image.
    const quint32 toWrite = MyHidDev->Caps().OutputReportByteLength;
    std::vector<std::uint8_t> report(std::max<std::size_t>(toWrite, sizeof(TReportImage)), 0);
    std::memcpy(report.data(), &image, sizeof(TReportImage));
    quint32 written = 0;
    quint32 error = 0;
    // Stamped before the write: the board's answer can reach the reader before it returns.
    const qint64 beforeUs = MonotonicUs();
    const bool ok = MyHidDev->WriteFile(report.data(), toWrite, written, &error);
    RecordWrite(image.Data, ok, error, beforeUs);
    if (!ok)
        showHidError(MyHidDev, error);
    return ok;
}

void TfmMain::RecordWrite(const Payload& image, bool ok, quint32 error, qint64 monotonicUs) {
    JournalEvent event;
    event.monotonicUs = monotonicUs;
    if (ok) {
        event.kind = JournalEvent::Kind::Out;
        event.data = image;
    } else {
        event.kind = JournalEvent::Kind::Error;
        event.errorCode = int(error);
        event.text = QStringLiteral("écriture refusée : %1")
                         .arg(MyHidDev ? MyHidDev->ProductName() : QString());
    }
    m_journal->append(std::move(event));
}

void TfmMain::RecordAcknowledgment(const Payload& payload, qint64 arrivalNs) {
    m_journal->appendData(JournalEvent::Kind::In, arrivalNs / 1000, payload);
    m_selfTestPort->deliverAcknowledgment(payload, arrivalNs);
}

void TfmMain::RecordDevice(JournalEvent::Kind kind, HidDevice* HidDev) {
    JournalEvent event;
    event.monotonicUs = MonotonicUs();
    event.kind = kind;
    event.text = HidDev ? DeviceListLine(HidDev) : QString();
    m_journal->append(std::move(event));
}

void TfmMain::RecordReadError(HidDevice* HidDev, quint32 error) {
    JournalEvent event;
    // The reader's time of the failure when it has one.
    const qint64 readerNs = HidDev ? HidDev->DataTimeNs() : 0;
    event.monotonicUs = readerNs > 0 ? readerNs / 1000 : MonotonicUs();
    event.kind = JournalEvent::Kind::Error;
    event.errorCode = int(error);
    event.text = QStringLiteral("lecture : %1").arg(HidDev ? HidDev->ProductName() : QString());
    m_journal->append(std::move(event));
}

void TfmMain::BoardLost() {
    m_selfTestPort->deliverLost();
}
