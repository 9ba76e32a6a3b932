// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// The verdict in white bold letters on green or red; blank until there is one.
class VerdictBanner : public QWidget {
    Q_OBJECT
public:
    static const QColor kPass;
    static const QColor kFail;

    explicit VerdictBanner(QWidget* parent = nullptr);

    void showVerdict(bool pass);
    void clearVerdict();
    QString text() const { return m_text; }
    QColor color() const { return m_color; }

    // Draws a banner into any painter (the widget, the PDF report).
    static void paintBanner(QPainter& painter, const QRectF& area, bool pass);

    QSize sizeHint() const override { return {250, 40}; }
    QSize minimumSizeHint() const override { return {250, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};
