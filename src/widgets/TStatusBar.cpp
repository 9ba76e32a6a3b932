// SPDX-License-Identifier: MIT
#include "TStatusBar.h"

#include <QPainter>

namespace {
constexpr int kGap = 2;
}

TStatusBar::TStatusBar(const QList<int>& panelWidths, QWidget* parent)
    : QWidget(parent)
    , FWidths(panelWidths) {
    for (int i = 0; i < FWidths.size(); ++i)
        FTexts << QString();
}

QString TStatusBar::PanelText(int panel) const {
    return FTexts.value(panel);
}

void TStatusBar::SetPanelText(int panel, const QString& text) {
    if (panel < 0 || panel >= FTexts.size() || FTexts[panel] == text)
        return;
    FTexts[panel] = text;
    update(PanelRect(panel));
}

QRect TStatusBar::PanelRect(int panel) const {
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += FWidths[i];
    const bool last = panel == FWidths.size() - 1;
    const int width = last ? qMax(0, this->width() - left) : FWidths[panel];
    return QRect(left, kGap, width - kGap, height() - kGap);
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    for (int i = 0; i < FWidths.size(); ++i) {
        const QRect r = PanelRect(i);
        if (r.width() <= 0)
            continue;
        // Sunken one-pixel panel edge.
        p.setPen(QColor(128, 128, 128));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect textRect = r.adjusted(3, 1, -3, -1);
        const QString shown = fontMetrics().elidedText(FTexts[i], Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }
}

#include "moc_TStatusBar.cpp"
