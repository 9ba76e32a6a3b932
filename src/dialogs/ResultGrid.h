// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestResult.h"

#include <QWidget>

#include <array>

// The self-test's 16 x 16 cells, laid out like the LED grid: grey while a channel is
// untested, green when it is ok, red when it has a fault. Each cell's tooltip gives the
// diagnosis. Numbered as the PDF's grid: columns 0 to 15 above, rows by their first channel
// (0, 16, ... 240) at the left.
class ResultGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 17; // pixels, gap included
    static const QColor kUntested;
    static const QColor kOk;
    static const QColor kFault;

    explicit ResultGrid(QWidget* parent = nullptr);

    void setChannels(const ChannelResults& channels);
    void clear();
    const ChannelResults& channels() const { return m_channels; }

    // The cell under a point of this widget, or -1.
    int channelAt(const QPoint& pos) const;
    QRect cellRect(int channel) const;
    QString cellToolTip(int channel) const;

    // Draws the cells into any painter (the widget, the PDF report) at the given size.
    static void paintCells(QPainter& painter, const QRectF& area, const ChannelResults& channels);
    static QColor cellColor(ChannelStatus status);

    QSize sizeHint() const override;
    // Where the cells start, below the column numbers and right of the row numbers.
    QPoint cellsOrigin() const { return m_origin; }
    // The number drawn above a column (0..15) or left of a row (0..15), for the tests' pixels.
    QRect columnLabelRect(int column) const;
    QRect rowLabelRect(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    void layOut();

    ChannelResults m_channels;
    QPoint m_origin;
};
