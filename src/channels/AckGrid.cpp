// SPDX-License-Identifier: MIT
#include "AckGrid.h"

#include "ReportImage.h"
#include "kwLed.h"

AckGrid::AckGrid(QWidget* panel)
    : QWidget(panel) {
    setObjectName(QStringLiteral("AckGrid"));
    setGeometry(panel->rect());
    const QColor panelBlue(0, 0, 64);
    for (int n = 0; n < ChannelCount; ++n) {
        const int row = n / 16;
        const int column = n % 16;
        auto* led = new TkwLed(this);
        led->setObjectName(QStringLiteral("Led_%1").arg(n));
        led->SetBounds(column * 16 + 6, row * 16 + 6, 13, 13);
        led->SetLedOffColor(panelBlue);
        led->SetLedOnColor(QColor(0, 255, 255));
        led->SetBGColor(panelBlue);
        led->SetBorderMargin(2);
        led->SetShowHint(true);
        led->SetHint(QStringLiteral("Out #%1\r[%2].[%3]").arg(n).arg(n / 8).arg(n % 8));
        led->SetTag(ChannelTag(n));
        m_leds[std::size_t(n)] = led;
    }
}

TkwLed* AckGrid::led(int channel) const {
    if (channel < 0 || channel >= ChannelCount)
        return nullptr;
    return m_leds[std::size_t(channel)];
}

void AckGrid::showReport(const TReportImage& image) {
    for (TkwLed* led : m_leds)
        led->SetLedOn(ReadChannel(image, led->Tag() & 0xFFFF));
}
