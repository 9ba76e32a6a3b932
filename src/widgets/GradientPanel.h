// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

// A panel painted with a two-colour gradient in bands; its children are drawn over it, so
// transparent children let the gradient show through.
class GradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit GradientPanel(QWidget* parent = nullptr);

    QColor StartColor() const { return m_startColor; }
    void SetStartColor(const QColor& color);
    QColor EndColor() const { return m_endColor; }
    void SetEndColor(const QColor& color);
    // Vertical runs from the top (start colour) to the bottom; horizontal from left to right.
    Qt::Orientation Orientation() const { return m_orientation; }
    void SetOrientation(Qt::Orientation orientation);
    // Thickness of one band of uniform colour, in pixels; 1 gives a smooth gradient.
    int ColorStep() const { return m_colorStep; }
    void SetColorStep(int pixels);

    // The colour painted at pos pixels from the start edge.
    QColor ColorAt(int pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Extent() const;

    QColor m_startColor{Qt::black};
    QColor m_endColor{Qt::white};
    Qt::Orientation m_orientation = Qt::Vertical;
    int m_colorStep = 1;
};
