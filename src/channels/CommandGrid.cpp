// SPDX-License-Identifier: MIT
#include "CommandGrid.h"

#include "AppFonts.h"
#include "ReportImage.h"
#include "TSpeedButton.h"

CommandGrid::CommandGrid(QWidget* panel)
    : QWidget(panel) {
    setObjectName(QStringLiteral("CommandGrid"));
    setGeometry(panel->rect());
    const QFont buttonFont = AppFonts::Font(QStringLiteral("tahoma"), 9); // 7 points at 96 DPI
    for (int n = 0; n < PayloadChannels; ++n) {
        const int row = n / 16;
        const int column = n % 16;
        auto* button = new TSpeedButton(this);
        button->setObjectName(QStringLiteral("Btn_%1").arg(n));
        button->setText(QString::number(n));
        button->setGeometry(column * 24 + 4, row * 16 + 4, 24, 16);
        button->setFont(buttonFont);
        button->SetTag(ChannelTag(n));
        connect(button, &TSpeedButton::clicked, this,
                [this, button] { emit buttonToggled(button); });
        m_buttons[std::size_t(n)] = button;
    }
}

TSpeedButton* CommandGrid::button(int channel) const {
    if (channel < 0 || channel >= PayloadChannels)
        return nullptr;
    return m_buttons[std::size_t(channel)];
}

void CommandGrid::setButtonsEnabled(bool enabled) {
    for (TSpeedButton* button : m_buttons)
        button->setEnabled(enabled);
}

#include "moc_CommandGrid.cpp"
