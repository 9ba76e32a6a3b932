// SPDX-License-Identifier: MIT
#include "ResultGrid.h"

#include "SelfTestWording.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

// Paints one square per channel and tells which channel lies under a point. layOut derives
// m_origin from the label font, and the size, label, cell and hit-test geometry all start from it,
// so they stay aligned when the font changes. New results replace the whole set and schedule a
// repaint. Painting the cells is static and scales to the area given, so it needs no widget.
const QColor ResultGrid::kUntested(160, 160, 160);
const QColor ResultGrid::kOk(0, 160, 0);
const QColor ResultGrid::kFault(200, 0, 0);

namespace {
// Each entry carries its own channel number, because the diagnosis is given a single entry without
// its position.
ChannelResults untestedChannels() {
    ChannelResults channels;
    for (int n = 0; n < PayloadChannels; ++n)
        channels[n] = ChannelResult{n, ChannelStatus::Untested, {}};
    return channels;
}
} // namespace

ResultGrid::ResultGrid(QWidget* parent)
    : QWidget(parent)
    , m_channels(untestedChannels()) {
    setObjectName(QStringLiteral("gridResults"));
    // With this attribute Qt does not erase the background, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    layOut();
}

QFont ResultGrid::labelFont() const {
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    return small;
}

// The numbers' room follows the font, so they are never cut at any scale.
void ResultGrid::layOut() {
    const QFontMetrics metrics(labelFont());
    // Must be set before setFixedSize, as sizeHint reads m_origin.
    m_origin = QPoint(metrics.horizontalAdvance(QStringLiteral("240")) + 4, metrics.height() + 1);
    setFixedSize(sizeHint());
    update();
}

void ResultGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        layOut();
    QWidget::changeEvent(event);
}

QSize ResultGrid::sizeHint() const {
    // 16 cells of 17 pixels make 272; the extra pixel leaves a closing line at the right and
    // bottom.
    return {m_origin.x() + 16 * kCell + 1, m_origin.y() + 16 * kCell + 1};
}

QRect ResultGrid::columnLabelRect(int column) const {
    return {m_origin.x() + column * kCell, 0, kCell, m_origin.y()};
}

QRect ResultGrid::rowLabelRect(int row) const {
    return {0, m_origin.y() + row * kCell, m_origin.x() - 3, kCell};
}

void ResultGrid::setChannels(const ChannelResults& channels) {
    m_channels = channels;
    update();
}

void ResultGrid::clear() {
    setChannels(untestedChannels());
}

QRect ResultGrid::cellRect(int channel) const {
    // Channel 35 is in column 35 % 16 = 3 and row 35 / 16 = 2, so it starts 52 and 35 pixels from
    // the origin.
    return {m_origin.x() + channel % 16 * kCell + 1, m_origin.y() + channel / 16 * kCell + 1,
            kCell - 1, kCell - 1};
}

int ResultGrid::channelAt(const QPoint& at) const {
    const QPoint pos = at - m_origin;
    // Integer division rounds toward zero, so without the negative check -5 / 17 would give 0 and
    // a label would count as a cell.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= 16 * kCell || pos.y() >= 16 * kCell)
        return -1;
    return pos.y() / kCell * 16 + pos.x() / kCell;
}

QString ResultGrid::cellToolTip(int channel) const {
    if (channel < 0 || channel >= PayloadChannels)
        return {};
    return SelfTestWording::diagnosis(m_channels[channel]);
}

QColor ResultGrid::cellColor(ChannelStatus status) {
    switch (status) {
    case ChannelStatus::Untested:
        return kUntested;
    case ChannelStatus::Ok:
        return kOk;
    default:
        return kFault;
    }
}

void ResultGrid::paintCells(QPainter& painter, const QRectF& area, const ChannelResults& channels) {
    const qreal pitch = std::min(area.width(), area.height()) / 16.0;
    // Keeps the widget's proportions at any size: an area 340 wide and high gives a pitch of 21.25
    // and a gap of 1.25.
    const qreal gap = pitch / kCell;
    painter.save();
    painter.fillRect(area, Qt::black);
    for (int n = 0; n < PayloadChannels; ++n) {
        const QRectF cell(area.left() + n % 16 * pitch + gap, area.top() + n / 16 * pitch + gap,
                          pitch - gap, pitch - gap);
        painter.fillRect(cell, cellColor(channels[n].status));
    }
    painter.restore();
}

void ResultGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setFont(labelFont());
    painter.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < 16; ++i) {
        painter.drawText(columnLabelRect(i), Qt::AlignCenter, QString::number(i));
        painter.drawText(rowLabelRect(i), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(i * 16));
    }
    paintCells(painter, QRectF(m_origin, QSizeF(16 * kCell + 1, 16 * kCell + 1)), m_channels);
}

bool ResultGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int channel = channelAt(help->pos());
        if (channel >= 0)
            QToolTip::showText(help->globalPos(), cellToolTip(channel), this, cellRect(channel));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

#include "moc_ResultGrid.cpp"
