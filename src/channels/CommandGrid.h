// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"

#include <QWidget>

#include <array>

class TSpeedButton;

// The 16 x 16 grid of latching command buttons, Btn_0 to Btn_255, laid over its panel. It owns
// its buttons and tells which one the user toggled; the image and the sending stay with the
// window.
class CommandGrid : public QWidget {
    Q_OBJECT
public:
    // Covers the whole of the panel, so button positions count from the panel's edges.
    explicit CommandGrid(QWidget* panel);

    TSpeedButton* button(int channel) const;
    void setButtonsEnabled(bool enabled);

signals:
    // After the button flipped: its Down holds the new state.
    void buttonToggled(TSpeedButton* button);

private:
    std::array<TSpeedButton*, PayloadChannels> m_buttons{};
};
