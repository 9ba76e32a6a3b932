// Finding the interface among the HID devices, binding it, and showing its state.
#include "shell/frmMain.h"

#include "HidDevice.h"
#include "HidDeviceController.h"
#include "BoardIdentity.h"
#include "shell/StringTable.h"
#include "shell/TCaptionLabel.h"
#include "shell/TSpeedButton.h"
#include "shell/TStatusBar.h"

#include <QCoreApplication>
#include <QListWidget>

namespace {
// Pads to four digits but never cuts: 0x1A2 gives "01A2", and a value above 0xFFFF keeps its extra
// digits.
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
    HidCtl1->OnDeviceDataError = [this](HidDevice* dev, quint32 error) {
        HidCtl1DeviceDataError(dev, error);
    };
}

HidDataEvent TfmMain::DataHandler() {
    return [this](HidDevice* dev, quint8 reportId, const quint8* data, quint16 size) {
        HidCtl1DeviceData(dev, reportId, data, size);
    };
}

// Both tests must pass: matching IDs are not enough, the product name must carry the marker too.
bool TfmMain::IsTargetInterface(HidDevice* HidDev) {
    const HidAttributes& attributes = HidDev->Attributes();
    return BoardIdentity::hasBoardIds(attributes.VendorID, attributes.ProductID) &&
           BoardIdentity::hasMarker(HidDev->ProductName());
}

// The list is emptied here and filled again by HidCtl1Enumerate, the controller's enumeration
// callback. With bPM, pending events run before the scan, so the emptied list can repaint, but
// other handlers can run at that point too.
void TfmMain::Hid_Reset(bool bPM) {
    lbHidDevices->clear();
    if (bPM)
        QCoreApplication::processEvents();
    HidCtl1->Enumerate();
    // A scan that finds no device has nothing to pass to HidCtl1Enumerate, so the state is
    // refreshed here as well.
    UpdateDeviceState();
}

QString TfmMain::DeviceListLine(HidDevice* HidDev) {
    const HidAttributes& a = HidDev->Attributes();
    // One arg() call takes all five texts, so a "%2" inside a product name is shown as it is and
    // not replaced.
    return QStringLiteral("%1 - VID=%2, PID=%3, Size=%4, Ver=%5")
        .arg(HidDev->ProductName(), hex4(a.VendorID), hex4(a.ProductID), hex4(a.Size),
             hex4(a.VersionNumber));
}

bool TfmMain::HidCtl1Enumerate(HidDevice* HidDev, int Idx) {
    const QString line = DeviceListLine(HidDev);
    // The line's text is the key: two devices that give the same line, letter case aside, share
    // one row.
    bool listed = false;
    for (int i = 0; i < lbHidDevices->count() && !listed; ++i)
        listed = lbHidDevices->item(i)->text().compare(line, Qt::CaseInsensitive) == 0;
    if (!listed) {
        // Items are plain text: a product string is shown as its characters.
        auto* item = new QListWidgetItem(line, lbHidDevices);
        item->setSizeHint(QSize(lbHidDevices->viewport()->width(), 13));
    }
    // Runs for an already listed line too, since only the row is skipped. If several devices
    // match, the last one enumerated stays bound.
    if (IsTargetInterface(HidDev)) {
        HidCtl1->CheckOutByIndex(MyHidDev, Idx);
        MyHidDev = HidDev;
        HidDev->CheckOut();
        InterfaceDetected = MyHidDev != nullptr;
    }
    UpdateDeviceState();
    return true;
}

void TfmMain::HidCtl1Arrival(HidDevice* HidDev) {
    RecordDevice(JournalEvent::Kind::Plug, HidDev);
    if (IsTargetInterface(HidDev)) {
        HidCtl1->CheckOutByID(MyHidDev, InterfaceVendorID, InterfaceProductID);
        MyHidDev = HidDev;
        HidDev->CheckOut();
        MyHidDev->SetOnData(DataHandler());
    }
    // The arrival of some other device also gives an unbound window a chance to find the
    // interface, by its IDs.
    if (!MyHidDev)
        HidCtl1->CheckOutByID(MyHidDev, InterfaceVendorID, InterfaceProductID);
    InterfaceDetected = MyHidDev != nullptr;
    Hid_Reset(false);
}

void TfmMain::HidCtl1DeviceChange(QObject*) {
    if (MyHidDev && !MyHidDev->IsPluggedIn())
        HidCtl1->CheckIn(MyHidDev);
    if (!MyHidDev)
        HidCtl1->CheckOutByID(MyHidDev, InterfaceVendorID, InterfaceProductID);
    // Dropping the reference drops the state with it; the enumeration below restores both
    // when the interface is really there, so the label never claims a device we do not hold.
    MyHidDev = nullptr;
    // UpdateDeviceState reads this flag and not MyHidDev, and HidCtl1Enumerate touches it only on
    // a match, so it must be cleared before the scan.
    InterfaceDetected = false;
    Hid_Reset(false);
}

void TfmMain::HidCtl1DeviceUnplug(HidDevice* HidDev) {
    RecordDevice(JournalEvent::Kind::Unplug, HidDev);
    ReleaseUnpluggedInterface();
}

void TfmMain::HidCtl1Removal(HidDevice*) {
    ReleaseUnpluggedInterface();
}

void TfmMain::ReleaseUnpluggedInterface() {
    // The removal of any device leads here: while the bound one is still plugged in, nothing is
    // released.
    if (!MyHidDev || MyHidDev->IsPluggedIn())
        return;
    HidCtl1->CheckIn(MyHidDev);
    InterfaceDetected = false;
    BoardLost();
    UpdateDeviceState();
}

void TfmMain::UpdateDeviceState() {
    lblDeviceState->SetColor(InterfaceDetected ? QColor(0, 255, 0) : QColor(255, 0, 0));
    lblDeviceState->SetCaption(
        StringTable::Load(InterfaceDetected ? StrInterfaceDetected : StrInterfaceNotDetected));
    // findChildren searches nested widgets too, and the name prefix picks the buttons to switch.
    // They stay disabled during a self-test even with the interface detected.
    for (TSpeedButton* button : findChildren<TSpeedButton*>()) {
        if (button->objectName().startsWith(QLatin1String("Btn_")))
            button->setEnabled(InterfaceDetected && !m_selfTestRunning);
    }
    UpdateToolsState();
}

void TfmMain::HidCtl1DeviceDataError(HidDevice* HidDev, quint32 Error) {
    RecordReadError(HidDev, Error);
    // The code is shown in decimal, unlike the hexadecimal numbers of the device list.
    sbMain->SetPanelText(1, QStringLiteral("HID Error: ") + HidDev->ProductName() +
                                QLatin1Char(' ') + QString::number(Error));
}
