// SPDX-License-Identifier: MIT
// Finding the interface among the HID devices, binding it, and showing its state.
#include "frmMain.h"

#include "BoardBinding.h"
#include "BoardIdentity.h"
#include "BoundBoardSelfTest.h"
#include "CommandGrid.h"
#include "HidBackend.h"
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "StringTable.h"
#include "TCaptionLabel.h"
#include "TStatusBar.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
QString hex4(quint32 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}
} // namespace

void TfmMain::CreateHidController(std::unique_ptr<HidBackend> backend) {
    HidCtl1 = new HidDeviceController(std::move(backend), this);
    HidCtl1->setObjectName(QStringLiteral("HidCtl1"));
    HidCtl1->OnEnumerate = [this](HidDevice* dev, int idx) { return HidCtl1Enumerate(dev, idx); };
    HidCtl1->OnArrival = [this](HidDevice* dev) { HidCtl1Arrival(dev); };
    HidCtl1->OnRemoval = [this](HidDevice* dev) { HidCtl1Removal(dev); };
    HidCtl1->OnDeviceChange = [this](QObject* sender) { HidCtl1DeviceChange(sender); };
    HidCtl1->OnDeviceUnplug = [this](HidDevice* dev) { HidCtl1DeviceUnplug(dev); };
    HidCtl1->OnDeviceData = DataHandler();
    HidCtl1->OnDeviceDataError = [this](HidDevice* dev, HidError error) {
        HidCtl1DeviceDataError(dev, error);
    };
    m_link = new BoardBinding(*HidCtl1->Backend(), this);
    // A retry of the lock or the opening, a test started or finished: the state follows.
    connect(m_link, &BoardBinding::stateChanged, this, &TfmMain::UpdateDeviceState);
    connect(m_link, &BoardBinding::writeFailed, this,
            [this](HidDevice* dev, HidError error) { showHidError(dev, error); });
}

HidDataEvent TfmMain::DataHandler() {
    return [this](HidDevice* dev, quint8 reportId, const quint8* data, quint16 size) {
        HidCtl1DeviceData(dev, reportId, data, size);
    };
}

bool TfmMain::IsTargetInterface(HidDevice* HidDev) {
    const HidAttributes& attributes = HidDev->Attributes();
    return BoardIdentity::hasBoardIds(attributes.VendorID, attributes.ProductID) &&
           BoardIdentity::hasMarker(HidDev->ProductName());
}

void TfmMain::Hid_Reset(bool bPM) {
    lbHidDevices->clear();
    if (bPM)
        QCoreApplication::processEvents();
    HidCtl1->Enumerate();
    checkInDevicesLetGo();
    UpdateDeviceState();
}

// The binding sequence checks devices out, then drops some of them: a device with the IDs but
// not the marker, a board that another one replaced. The window notes every device it checks
// out and checks in those it no longer holds, so no reader runs for nobody and an unplugged
// device leaves the controller's list.
void TfmMain::noteCheckedOut(HidDevice* HidDev) {
    if (HidDev && !m_checkedOut.contains(HidDev))
        m_checkedOut.append(HidDev);
}

void TfmMain::checkOutFirstWithIds() {
    if (HidCtl1->CheckOutByID(MyHidDev, InterfaceVendorID, InterfaceProductID))
        noteCheckedOut(MyHidDev);
}

void TfmMain::checkInDevicesLetGo() {
    const QList<QPointer<HidDevice>> noted = std::exchange(m_checkedOut, {});
    for (const QPointer<HidDevice>& dev : noted) {
        if (!dev || !dev->IsCheckedOut())
            continue;
        if (dev == MyHidDev) {
            m_checkedOut.append(dev);
            continue;
        }
        HidDevice* letGo = dev;
        HidCtl1->CheckIn(letGo);
    }
}

QString TfmMain::DeviceListLine(HidDevice* HidDev) {
    const HidAttributes& a = HidDev->Attributes();
    return QStringLiteral("%1 - VID=%2, PID=%3, Size=%4, Ver=%5")
        .arg(HidDev->ProductName(), hex4(a.VendorID), hex4(a.ProductID), hex4(a.Size),
             hex4(a.VersionNumber));
}

bool TfmMain::HidCtl1Enumerate(HidDevice* HidDev, int Idx) {
    const QString line = DeviceListLine(HidDev);
    bool listed = false;
    for (int i = 0; i < lbHidDevices->count() && !listed; ++i)
        listed = lbHidDevices->item(i)->text().compare(line, Qt::CaseInsensitive) == 0;
    if (!listed) {
        // Items are plain text: a product string is shown as its characters.
        auto* item = new QListWidgetItem(line, lbHidDevices);
        item->setSizeHint(QSize(lbHidDevices->viewport()->width(), 13));
    }
    if (IsTargetInterface(HidDev)) {
        if (HidCtl1->CheckOutByIndex(MyHidDev, Idx))
            noteCheckedOut(MyHidDev);
        MyHidDev = HidDev;
        if (HidDev->CheckOut())
            noteCheckedOut(HidDev);
        InterfaceDetected = MyHidDev != nullptr;
    }
    UpdateDeviceState();
    return true;
}

void TfmMain::HidCtl1Arrival(HidDevice* HidDev) {
    m_link->recordDevice(JournalEvent::Kind::Plug, HidDev ? DeviceListLine(HidDev) : QString());
    if (IsTargetInterface(HidDev)) {
        checkOutFirstWithIds();
        MyHidDev = HidDev;
        if (HidDev->CheckOut())
            noteCheckedOut(HidDev);
        MyHidDev->SetOnData(DataHandler());
    }
    if (!MyHidDev)
        checkOutFirstWithIds();
    InterfaceDetected = MyHidDev != nullptr;
    Hid_Reset(false);
}

void TfmMain::HidCtl1DeviceChange(QObject*) {
    if (MyHidDev && !MyHidDev->IsPluggedIn())
        HidCtl1->CheckIn(MyHidDev);
    if (!MyHidDev)
        checkOutFirstWithIds();
    // Dropping the reference drops the state with it; the enumeration below restores both
    // when the interface is really there, so the label never claims a device we do not hold.
    MyHidDev = nullptr;
    InterfaceDetected = false;
    Hid_Reset(false);
}

void TfmMain::HidCtl1DeviceUnplug(HidDevice* HidDev) {
    m_link->recordDevice(JournalEvent::Kind::Unplug, HidDev ? DeviceListLine(HidDev) : QString());
    ReleaseUnpluggedInterface();
}

void TfmMain::HidCtl1Removal(HidDevice*) {
    ReleaseUnpluggedInterface();
}

void TfmMain::ReleaseUnpluggedInterface() {
    if (!MyHidDev || MyHidDev->IsPluggedIn())
        return;
    HidCtl1->CheckIn(MyHidDev);
    InterfaceDetected = false;
    m_link->lose();
    UpdateDeviceState();
}

void TfmMain::UpdateDeviceState() {
    m_link->follow(InterfaceDetected ? MyHidDev : nullptr);
    sbMain->SetPanelText(0, m_link->lockProblem());
    // Lime only for a board the clicks reach.
    const bool usable = InterfaceDetected && boardAccessible();
    lblDeviceState->SetColor(usable ? QColor(0, 255, 0) : QColor(255, 0, 0));
    lblDeviceState->SetCaption(
        !boardAccessible() ? QStringLiteral("Interface USB 256 voies inaccessible")
                           : StringTable::Load(InterfaceDetected ? StrInterfaceDetected
                                                                 : StrInterfaceNotDetected));
    // The device's path is outside input: a tooltip would take markup in it as such.
    const QString problem = accessProblem();
    lblDeviceState->setToolTip(
        problem.isEmpty() ? QString() : Qt::convertFromPlainText(problem, Qt::WhiteSpacePre));
    const bool testing = m_link->isLent();
    m_commandGrid->setButtonsEnabled(usable && holdsBoard() && !testing);
    const bool ready = InterfaceDetected && m_link->usable();
    ActSelfTest->setEnabled(ready && !testing);
    // Lent to the station's test: the dialog's own waits for the port to come back.
    m_selfTest->setBoardReady(ready && (!testing || m_selfTest->isRunning()));
}

bool TfmMain::holdsBoard() const {
    return m_link->holdsBoard();
}

bool TfmMain::boardAccessible() const {
    return m_link->accessible();
}

QString TfmMain::accessProblem() const {
    return m_link->accessProblem();
}

void TfmMain::HidCtl1DeviceDataError(HidDevice* HidDev, HidError Error) {
    m_link->recordReadError(HidDev, Error);
    showHidError(HidDev, Error);
    // The reader could not open the bound board: the state says so at once.
    if (HidDev == MyHidDev && Error.meaning() == HidError::Meaning::AccessDenied &&
        boardAccessible())
        UpdateDeviceState();
}

// Read and write errors alike; the text stays until the next error.
void TfmMain::showHidError(HidDevice* HidDev, HidError Error) {
    sbMain->SetPanelText(1, QStringLiteral("HID Error: ") + HidDev->ProductName() +
                                QLatin1Char(' ') + QString::number(Error.code()));
}
