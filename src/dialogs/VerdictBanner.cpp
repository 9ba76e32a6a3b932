// SPDX-License-Identifier: MIT
#include "VerdictBanner.h"

#include <QPainter>

// Shows a pass or fail verdict as a coloured band, in the widget or through another painter.
// showVerdict and clearVerdict set the text and colour together; paintEvent reads an empty text as
// no verdict and otherwise gets the outcome back from the colour.
const QColor VerdictBanner::kPass(0, 160, 0);
const QColor VerdictBanner::kFail(200, 0, 0);

namespace {
QString verdictText(bool pass) {
    return pass ? QStringLiteral("RÉUSSI") : QStringLiteral("ÉCHEC");
}
} // namespace

VerdictBanner::VerdictBanner(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pnlVerdict"));
    setMinimumSize(250, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    clearVerdict();
}

void VerdictBanner::showVerdict(bool pass) {
    m_text = verdictText(pass);
    m_color = pass ? kPass : kFail;
    setAccessibleName(m_text);
    update();
}

void VerdictBanner::clearVerdict() {
    m_text.clear();
    m_color = palette().color(QPalette::Window);
    setAccessibleName({});
    update();
}

void VerdictBanner::paintBanner(QPainter& painter, const QRectF& area, bool pass) {
    painter.save();
    painter.fillRect(area, pass ? kPass : kFail);
    QFont font = painter.font();
    font.setBold(true);
    // Follows the area's height, 22 pixels for a height of 40, and stays at 8 or more, as a pixel
    // size must be above 0.
    font.setPixelSize(std::max(8, int(area.height() * 0.55)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, verdictText(pass));
    painter.restore();
}

void VerdictBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_text.isEmpty()) {
        painter.fillRect(rect(), m_color);
        painter.setPen(palette().color(QPalette::Mid));
        // One less each way, since a one-pixel outline would otherwise fall outside the right and
        // bottom edges.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    paintBanner(painter, rect(), m_color == kPass);
}

#include "moc_VerdictBanner.cpp"
