// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestResult.h"

#include <QWidget>

// A board's last run as one line of 256 columns in the self-test grid's colours.
class StationStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int ColumnWidth = 1;
    explicit StationStrip(QWidget* parent = nullptr);
    void setChannels(const ChannelResults& channels);
    void clear();
    // Where a channel's column is drawn, for the tests' pixels.
    QRect columnRect(int channel) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChannelResults m_channels{};
};
