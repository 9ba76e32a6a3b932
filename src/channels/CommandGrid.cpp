// The 16 x 16 grid of latching command buttons and the send path.
#include "shell/frmMain.h"

#include "ReportImage.h"
#include "shell/AppFonts.h"
#include "shell/TCaptionLabel.h"
#include "shell/TSpeedButton.h"

#include "HidDevice.h"

#include "HidDevice.h"

#include <QFrame>

#include <algorithm>
#include <cstring>
#include <vector>

#include <algorithm>
#include <cstring>
#include <vector>

void TfmMain::CreateCommandButtons() {
    const QFont buttonFont = AppFonts::Font(QStringLiteral("tahoma"), 9); // 7 points at 96 DPI
    for (int n = 0; n < ChannelCount; ++n) {
        const int row = n / 16;
        const int column = n % 16;
        // The panel owns the button as its parent, so the window owns it through the panel.
        auto* button = new TSpeedButton(pnlButtons);
        button->setObjectName(QStringLiteral("Btn_%1").arg(n));
        button->setText(QString::number(n));
        button->setGeometry(column * 24 + 4, row * 16 + 4, 24, 16);
        button->setFont(buttonFont);
        button->SetTag(ChannelTag(n));
        connect(button, &TSpeedButton::clicked, this,
                [this, button] { CommandButtonClick(button); });
    }
}

void TfmMain::CommandButtonClick(QObject* sender) {
    auto* button = qobject_cast<TSpeedButton*>(sender);
    if (!button)
        return;
    // The button has already flipped: Down holds the new state.
    WriteChannel(OutReport, button->Tag() & 0xFFFF, button->Down());
    SendOutputReport();
}

void TfmMain::SendOutputReport() {
    lblOuts->SetCaption(FormatOutputDump());
    if (!InterfaceDetected || !MyHidDev)
        return;
    WriteReport(OutReport); // a failed write changes nothing but the journal
}
