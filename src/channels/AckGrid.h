// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"

#include <QWidget>

#include <array>

class TkwLed;
struct TReportImage;

// The 16 x 16 grid of acknowledgment LEDs, Led_0 to Led_255, laid over its panel. It owns its
// LEDs and is the only one to switch them: it shows an input image on them, and only LEDs whose
// state changes redraw.
class AckGrid : public QWidget {
    Q_OBJECT
public:
    // Covers the whole of the panel, so LED positions count from the panel's edges.
    explicit AckGrid(QWidget* panel);

    TkwLed* led(int channel) const;
    void showReport(const TReportImage& image);

private:
    // Updates the LEDs of bytes [first, end) that differ from what they show.
    void showBytes(const TReportImage& image, std::size_t first, std::size_t end);

    std::array<TkwLed*, PayloadChannels> m_leds{};
    // What the LEDs show: channel n in bit n % 8 of byte n / 8.
    std::array<quint8, PayloadChannels / 8> m_shown{};
};
