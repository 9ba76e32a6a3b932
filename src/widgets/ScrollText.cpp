// SPDX-License-Identifier: MIT
#include "ScrollText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

namespace {
// Scrolls a line of text upwards by counting pixels moved. The timer calls Tick, which advances
// m_scrolled and asks for a repaint; paintEvent derives the line's place from Offset. The timer
// does not run until SetActive(true).
constexpr int kLeftMargin = 2;
}

ScrollText::ScrollText(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this)) {
    // Qt does not clear the background, so paintEvent must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(DefaultInterval);
    connect(m_timer, &QTimer::timeout, this, &ScrollText::Tick);
}

void ScrollText::SetText(const QString& text) {
    m_text = text;
    update();
}

void ScrollText::SetTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void ScrollText::SetBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

int ScrollText::Interval() const {
    return m_timer->interval();
}

void ScrollText::SetInterval(int milliseconds) {
    m_timer->setInterval(milliseconds);
}

bool ScrollText::Active() const {
    return m_timer->isActive();
}

void ScrollText::SetActive(bool active) {
    // Starting a running QTimer would restart its current wait, so repeated calls change nothing.
    if (active == Active())
        return;
    if (active)
        m_timer->start();
    else
        m_timer->stop();
}

int ScrollText::LineHeight() const {
    return QFontMetrics(font()).height();
}

void ScrollText::Tick() {
    ++m_scrolled;
    // With height 40 and line height 15, tick 55 brings the offset to -15 and the text starts
    // again at 40. Testing for <= also catches a widget that has just shrunk.
    if (Offset() + LineHeight() <= 0)
        m_scrolled = 0;
    update();
}

void ScrollText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
    painter.setPen(m_textColor);
    const QRect line(kLeftMargin, Offset(), width() - kLeftMargin, LineHeight());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
}

#include "moc_ScrollText.cpp"
