// SPDX-License-Identifier: MIT
#include "StationVerdict.h"

#include "VerdictBanner.h"

#include <QPainter>

namespace {
const QColor kTrack(224, 224, 224);
const QColor kBar(0, 120, 215);
} // namespace

StationVerdict::StationVerdict(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("StationVerdict"));
}

void StationVerdict::showProgress(int done, int total) {
    // StationWindow's timer repeats the same counts between two steps, and these calls cost no
    // repaint. The mode is compared too, so equal counts after a verdict or clear() still bring
    // the bar back.
    if (m_mode == Mode::Progress && done == m_done && total == m_total)
        return;
    m_mode = Mode::Progress;
    m_done = done;
    m_total = total;
    update();
}

void StationVerdict::showVerdict(bool pass) {
    m_mode = Mode::Verdict;
    m_pass = pass;
    update();
}

void StationVerdict::clear() {
    m_mode = Mode::Empty;
    update();
}

QString StationVerdict::text() const {
    switch (m_mode) {
    case Mode::Empty:
        return {};
    case Mode::Progress:
        // The total is 0 until the steps are known, which would divide by zero. The percentage is
        // rounded down: 3 of 7 gives 42 %.
        return m_total > 0 ? QStringLiteral("%1 %").arg(100 * m_done / m_total)
                           : QStringLiteral("en cours");
    case Mode::Verdict:
        return m_pass ? QStringLiteral("RÉUSSI") : QStringLiteral("ÉCHEC");
    }
    return {};
}

QSize StationVerdict::sizeHint() const {
    return {90, 20};
}

void StationVerdict::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(1, 1, -1, -1);
    QColor textColor = Qt::black;
    switch (m_mode) {
    case Mode::Empty:
        // Nothing is painted, so the row's own background shows through.
        return;
    case Mode::Progress: {
        painter.fillRect(area, kTrack);
        // Multiplying first keeps the integer division from giving 0 until the end: in 88 pixels,
        // 3 of 7 steps fill 264 / 7 = 37.
        const int width = m_total > 0 ? area.width() * m_done / m_total : 0;
        painter.fillRect(QRect(area.topLeft(), QSize(width, area.height())), kBar);
        break;
    }
    case Mode::Verdict:
        painter.fillRect(area, m_pass ? VerdictBanner::kPass : VerdictBanner::kFail);
        textColor = Qt::white;
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        break;
    }
    painter.setPen(textColor);
    painter.drawText(area, Qt::AlignCenter, text());
}

#include "moc_StationVerdict.cpp"
