// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A label whose caption may hold lone carriage returns as line breaks. The caption is kept
// as given; only its display turns each CR into a line break. Always plain text.
class TCaptionLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TCaptionLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    // Opaque labels fill their background with this colour.
    void SetColor(const QColor& color);
    QColor Color() const;
    void SetFontColor(const QColor& color);

    static QString DisplayText(const QString& caption);

private:
    QString FCaption;
};
