// SPDX-License-Identifier: MIT
#include "kwLed.h"

#include "LedFramePacer.h"
#include "TCaptionLabel.h"

#include <QPainter>

#include <algorithm>

namespace {
const QColor kWhite(255, 255, 255);
const QColor kGray(128, 128, 128);

// The image's pixels in [left, right) x [top, bottom), clipped to it, set to color. Written
// straight into the rows: 256 LEDs render two images each at start-up, and a painter per
// rectangle cost more than the first frame's other work.
void fill(QImage& img, int left, int top, int right, int bottom, QRgb color) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, img.width());
    bottom = std::min(bottom, img.height());
    if (left >= right)
        return;
    for (int y = top; y < bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        std::fill(row + left, row + right, color);
    }
}

// Outline and fill of (left, top, right, bottom), right and bottom exclusive.
void rectangle(QImage& img, int left, int top, int right, int bottom, const QColor& pen,
               const QColor& brush) {
    if (right <= left || bottom <= top)
        return;
    fill(img, left, top, right, bottom, brush.rgb());
    if (pen == brush)
        return;
    const QRgb line = pen.rgb();
    fill(img, left, top, right, top + 1, line);
    fill(img, left, bottom - 1, right, bottom, line);
    fill(img, left, top, left + 1, bottom, line);
    fill(img, right - 1, top, right, bottom, line);
}

// A horizontal or vertical line from (x0, y0) towards (x1, y1), without its end point.
void lineTo(QImage& img, int x0, int y0, int x1, int y1, const QColor& color) {
    const int dx = (x1 > x0) - (x1 < x0);
    const int dy = (y1 > y0) - (y1 < y0);
    const QRgb pixel = color.rgb();
    for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) {
        if (img.rect().contains(x, y))
            reinterpret_cast<QRgb*>(img.scanLine(y))[x] = pixel;
    }
}
} // namespace

TkwLed::TkwLed(QWidget* parent)
    : QWidget(parent) {
    resize(13, 13);
    // Every pixel is ours: nothing behind needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TkwLed::~TkwLed() = default;

template <typename T> static bool assignIfChanged(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

void TkwLed::SetBGColor(const QColor& value) {
    if (assignIfChanged(FBGColor, value))
        LookChanged();
}

void TkwLed::SetBorderColor(const QColor& value) {
    if (assignIfChanged(FBorderColor, value))
        LookChanged();
}

void TkwLed::SetLedOnColor(const QColor& value) {
    if (assignIfChanged(FLedOnColor, value))
        LookChanged();
}

void TkwLed::SetLedOffColor(const QColor& value) {
    if (assignIfChanged(FLedOffColor, value))
        LookChanged();
}

void TkwLed::SetBorder(TBorderType value) {
    if (assignIfChanged(FBorder, value))
        LookChanged();
}

void TkwLed::SetBorderMargin(int value) {
    if (assignIfChanged(FBorderMargin, value))
        LookChanged();
}

void TkwLed::SetLedOn(bool value) {
    if (assignIfChanged(FLedOn, value))
        Paint();
}

void TkwLed::SetHint(const QString& hint) {
    FHint = hint;
    ApplyHint();
}

void TkwLed::SetShowHint(bool show) {
    FShowHint = show;
    ApplyHint();
}

void TkwLed::ApplyHint() {
    setToolTip(FShowHint ? TCaptionLabel::DisplayText(FHint) : QString());
}

void TkwLed::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
}

void TkwLed::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LookChanged();
}

void TkwLed::LookChanged() {
    FBmpBuffer = {};
    Paint();
}

// Drawing happens at the next paint, never inside the setter. One repaint owed covers every
// change until it runs; the window's LEDs repaint together, once per display refresh.
void TkwLed::Paint() {
    if (FRepaintOwed)
        return;
    if (!isVisible()) {
        update(); // nothing to draw now; showing paints the latest state
        return;
    }
    FRepaintOwed = true;
    if (!FPacer || FPacer->parent() != window())
        FPacer = LedFramePacer::of(this);
    FPacer->schedule(this);
}

QImage TkwLed::Render(bool lit) const {
    const int w = width();
    const int h = height();
    const int m = FBorderMargin;
    QImage img(qMax(w, 1), qMax(h, 1), QImage::Format_RGB32);

    rectangle(img, 0, 0, w, h, FBorder == btSingle ? FBorderColor : FBGColor, FBGColor);
    const QColor square = lit ? FLedOnColor : FLedOffColor;
    rectangle(img, m, m, w - m, h - m, square, square);
    if (FBorder == btRaised || FBorder == btLowered) {
        const QColor first = FBorder == btRaised ? kWhite : kGray;
        const QColor second = FBorder == btRaised ? kGray : kWhite;
        lineTo(img, 0, h - 1, 0, 0, first);
        lineTo(img, 0, 0, w - 1, 0, first);
        lineTo(img, w - 1, 0, w - 1, h - 1, second);
        lineTo(img, w - 1, h - 1, 0, h - 1, second);
    }
    return img;
}

void TkwLed::paintEvent(QPaintEvent*) {
    // A grab() paints here too, so a timed repaint still runs: the screen must get it.
    FRepaintOwed = false;
    if (FBmpBuffer.lit.isNull()) {
        FBmpBuffer.lit = Render(true);
        FBmpBuffer.dark = Render(false);
    }
    QPainter p(this);
    p.drawImage(0, 0, FLedOn ? FBmpBuffer.lit : FBmpBuffer.dark);
}

#include "moc_kwLed.cpp"
