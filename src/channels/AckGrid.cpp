// The 16 x 16 grid of acknowledgment LEDs fed by the interface's input reports.
#include "shell/frmMain.h"

#include "ReportImage.h"
#include "kwLed.h"

#include "HidDevice.h"

#include <QFrame>

#include <algorithm>

void TfmMain::CreateAckLeds() {
    const QColor panelBlue(0, 0, 64);
    for (int n = 0; n < ChannelCount; ++n) {
        const int row = n / 16;
        const int column = n % 16;
        auto* led = new TkwLed(pnlLeds);
        led->setObjectName(QStringLiteral("Led_%1").arg(n));
        led->SetBounds(column * 16 + 6, row * 16 + 6, 13, 13);
        led->SetLedOffColor(panelBlue);
        led->SetLedOnColor(QColor(0, 255, 255));
        led->SetBGColor(panelBlue);
        led->SetBorderMargin(2);
        led->SetShowHint(true);
        led->SetHint(QStringLiteral("Out #%1\r[%2].[%3]").arg(n).arg(n / 8).arg(n % 8));
        led->SetTag(ChannelTag(n));
    }
}

void TfmMain::HidCtl1DeviceData(HidDevice* HidDev, quint8, const quint8* data, quint16 size) {
    if (!InterfaceDetected)
        return;
    // A short report carries fewer channels: copy what arrived and clear the rest, so the
    // image is exactly the last report, never a mix with an older one.
    const std::size_t count = std::min<std::size_t>(size, InReport.Data.size());
    if (data && count > 0)
        std::copy_n(data, count, InReport.Data.begin());
    std::fill(InReport.Data.begin() + static_cast<std::ptrdiff_t>(count), InReport.Data.end(), 0);
    RecordAcknowledgment(InReport.Data, HidDev ? HidDev->DataTimeNs() : MonotonicUs() * 1000);
    UpdateAckLeds();
}

void TfmMain::UpdateAckLeds() {
    // The LEDs' own panel is the component that owns them; only changed LEDs redraw.
    for (QObject* child : pnlLeds->children()) {
        if (auto* led = qobject_cast<TkwLed*>(child))
            led->SetLedOn(ReadChannel(InReport, led->Tag() & 0xFFFF));
    }
}
