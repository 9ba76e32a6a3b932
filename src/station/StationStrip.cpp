// SPDX-License-Identifier: MIT
#include "StationStrip.h"

#include "ResultGrid.h"

#include <QPainter>

namespace {
constexpr int kMargin = 2;
} // namespace

StationStrip::StationStrip(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("StationStrip"));
}

void StationStrip::setChannels(const ChannelResults& channels) {
    m_channels = channels;
    update();
}

void StationStrip::clear() {
    setChannels(ChannelResults{});
}

// Channel 10 starts at x = 2 + 10 * 1 = 12, and a strip 16 pixels high gives its column 16 - 4 =
// 12 pixels.
QRect StationStrip::columnRect(int channel) const {
    const int left = kMargin + channel * ColumnWidth;
    return {left, kMargin, ColumnWidth, height() - 2 * kMargin};
}

// The width follows the number of channels: 256 one-pixel columns and two margins of 2 make 260
// pixels.
QSize StationStrip::sizeHint() const {
    return {int(m_channels.size()) * ColumnWidth + 2 * kMargin, 16};
}

void StationStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int channel = 0; channel < int(m_channels.size()); ++channel)
        painter.fillRect(columnRect(channel), ResultGrid::cellColor(m_channels[channel].status));
}

#include "moc_StationStrip.cpp"
