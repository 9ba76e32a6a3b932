// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QTimer;

// One line of text that enters from the bottom edge, moves up one pixel per tick and, once it
// has left at the top, enters again from the bottom. Left-aligned, never wrapped.
class ScrollText : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultInterval = 100;

    explicit ScrollText(QWidget* parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString& text);
    QColor TextColor() const { return m_textColor; }
    void SetTextColor(const QColor& color);
    QColor BackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const QColor& color);

    // Milliseconds between two ticks while active.
    int Interval() const;
    void SetInterval(int milliseconds);

    bool Active() const;
    void SetActive(bool active);

    // Top of the text line relative to the widget's top edge: Height() when the text is just
    // about to enter, negative once it is partly out at the top.
    int Offset() const { return height() - m_scrolled; }
    int LineHeight() const;

public slots:
    // Moves the text up one pixel; the timer calls this while active.
    void Tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    QString m_text;
    QColor m_textColor{Qt::black};
    QColor m_backgroundColor{Qt::white};
    // Pixels moved since the text last entered, so a resize keeps the text where it is
    // relative to the bottom edge.
    int m_scrolled = 0;
};
