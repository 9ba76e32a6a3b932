// SPDX-License-Identifier: MIT
#include "TSpeedButton.h"

#include <QPainter>

namespace {
// Draws a small latching button in a classic raised or sunken style. The checked and pressed
// states that QAbstractButton keeps decide the face, the edge and the text's shift; drawEdge then
// paints the border over the filled face.
const QColor kFace(192, 192, 192);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(0, 0, 0);

// Two-pixel 3D edge: light on top/left and dark on bottom/right, swapped when sunken.
void drawEdge(QPainter& p, const QRect& r, bool sunken) {
    const QColor outerLight = sunken ? kDarkShadow : kHighlight;
    const QColor outerDark = sunken ? kHighlight : kDarkShadow;
    const QColor innerDark = sunken ? kFace : kShadow;
    const QColor innerLight = sunken ? kShadow : kFace;
    // QRect's right and bottom are the last pixels inside, so 24 by 16 at the origin gives 23 and
    // 15.
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    p.setPen(outerLight);
    // The light lines stop one pixel short, leaving the top-right and bottom-left corners to the
    // dark lines.
    p.drawLine(l, t, rr - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.setPen(outerDark);
    p.drawLine(l, b, rr, b);
    p.drawLine(rr, t, rr, b);
    p.setPen(innerLight);
    p.drawLine(l + 1, t + 1, rr - 2, t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 2);
    p.setPen(innerDark);
    p.drawLine(l + 1, b - 1, rr - 1, b - 1);
    p.drawLine(rr - 1, t + 1, rr - 1, b - 1);
}
} // namespace

TSpeedButton::TSpeedButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    // Clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

QSize TSpeedButton::sizeHint() const {
    return {24, 16};
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A checked button stays sunken while it is pressed again.
    const bool sunken = isChecked() || isDown();
    // A latched button shows the dithered face of the classic toolkit as a lighter fill.
    p.fillRect(rect(), sunken && isChecked() ? QColor(224, 224, 224) : kFace);
    drawEdge(p, rect(), sunken);

    QRect textRect = rect().adjusted(1, 1, -1, -1);
    // The text moves down and right with the face, so it appears pressed in.
    if (sunken)
        textRect.translate(1, 1);
    p.setFont(font());
    if (isEnabled()) {
        p.setPen(Qt::black);
        p.drawText(textRect, Qt::AlignCenter, text());
    } else {
        // Disabled text looks engraved: the light copy, one pixel down and right, goes first so
        // the grey one lies on top.
        p.setPen(kHighlight);
        p.drawText(textRect.translated(1, 1), Qt::AlignCenter, text());
        p.setPen(kShadow);
        p.drawText(textRect, Qt::AlignCenter, text());
    }
}

#include "moc_TSpeedButton.cpp"
