// SPDX-License-Identifier: MIT
#include "GradientPanel.h"

#include <QPainter>

#include <algorithm>

// Paints the widget as a row of solid bands whose colours run from start to end. Setters store a
// value and ask for a repaint; paintEvent then walks the extent one band at a time and takes each
// colour from ColorAt, so both share the same band size and direction.
GradientPanel::GradientPanel(QWidget* parent)
    : QWidget(parent) {
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientPanel::SetStartColor(const QColor& color) {
    m_startColor = color;
    update();
}

void GradientPanel::SetEndColor(const QColor& color) {
    m_endColor = color;
    update();
}

void GradientPanel::SetOrientation(Qt::Orientation orientation) {
    m_orientation = orientation;
    update();
}

void GradientPanel::SetColorStep(int pixels) {
    // A step of zero would divide by zero in ColorAt and keep the paint loop from advancing.
    m_colorStep = std::max(1, pixels);
    update();
}

int GradientPanel::Extent() const {
    return m_orientation == Qt::Vertical ? height() : width();
}

QColor GradientPanel::ColorAt(int pos) const {
    // The last pixel's index is the divisor below, so a panel one pixel long or less simply takes
    // the start colour.
    const int last = Extent() - 1;
    if (last <= 0)
        return m_startColor;
    // A band takes the colour of its first pixel, so the first band is exactly the start colour.
    const int bandStart = std::clamp(pos - pos % m_colorStep, 0, last);
    // With 101 pixels and a step of 10, position 57 falls in the band starting at 50, so t is 0.5
    // and black to white gives 128.
    const double t = double(bandStart) / last;
    const auto mix = [t](int from, int to) { return int(from + (to - from) * t + 0.5); };
    return QColor(mix(m_startColor.red(), m_endColor.red()),
                  mix(m_startColor.green(), m_endColor.green()),
                  mix(m_startColor.blue(), m_endColor.blue()));
}

void GradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int extent = Extent();
    for (int pos = 0; pos < extent; pos += m_colorStep) {
        // The last band is cut to fit: 25 pixels with a step of 10 give 10, 10 and 5.
        const int thickness = std::min(m_colorStep, extent - pos);
        const QRect band = m_orientation == Qt::Vertical ? QRect(0, pos, width(), thickness)
                                                         : QRect(pos, 0, thickness, height());
        painter.fillRect(band, ColorAt(pos));
    }
}

#include "moc_GradientPanel.cpp"
