// SPDX-License-Identifier: MIT
#include "AckGrid.h"

#include "ReportImage.h"
#include "kwLed.h"

#include <cstring>
#include <tuple>

AckGrid::AckGrid(QWidget* panel)
    : QWidget(panel) {
    setObjectName(QStringLiteral("AckGrid"));
    setGeometry(panel->rect());
    const QColor panelBlue(0, 0, 64);
    for (int n = 0; n < PayloadChannels; ++n) {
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
    if (channel < 0 || channel >= PayloadChannels)
        return nullptr;
    return m_leds[std::size_t(channel)];
}

// Only the channels that differ from what the LEDs show are visited: a flood that changes a
// few channels per report then costs a few LED updates per report, not 256.
void AckGrid::showReport(const TReportImage& image) {
    static_assert(std::tuple_size_v<decltype(m_shown)> % 8 == 0);
    // Eight bytes compared at once: in a flood most of the image stays as it was.
    for (std::size_t word = 0; word < m_shown.size(); word += 8) {
        if (std::memcmp(image.Data.data() + word, m_shown.data() + word, 8) != 0)
            showBytes(image, word, word + 8);
    }
}

void AckGrid::showBytes(const TReportImage& image, std::size_t first, std::size_t end) {
    for (std::size_t byte = first; byte < end; ++byte) {
        const quint8 changed = image.Data[byte] ^ m_shown[byte];
        if (changed == 0)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            const int channel = int(byte) * 8 + bit;
            if (changed & (1u << bit))
                m_leds[std::size_t(channel)]->SetLedOn(channelOn(image.Data, channel));
        }
        m_shown[byte] = image.Data[byte];
    }
}

#include "moc_AckGrid.cpp"
