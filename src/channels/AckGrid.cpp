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

// Only the channels that differ from what the LEDs show are visited: a flood that changes a
// few channels per report then costs a few LED updates per report, not 256.
void AckGrid::showReport(const TReportImage& image) {
    for (std::size_t byte = 0; byte < m_shown.size(); ++byte) {
        const quint8 changed = image.Data[byte] ^ m_shown[byte];
        if (changed == 0)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            const quint8 mask = quint8(1u << bit);
            if (changed & mask)
                m_leds[byte * 8 + std::size_t(bit)]->SetLedOn((image.Data[byte] & mask) != 0);
        }
        m_shown[byte] = image.Data[byte];
    }
}
