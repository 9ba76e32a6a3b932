// SPDX-License-Identifier: MIT
#include "TCaptionLabel.h"

// Shows captions as plain text and sets the label's colours through its palette. Plain text keeps
// QLabel from taking markup in a caption as formatting.
TCaptionLabel::TCaptionLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

QString TCaptionLabel::DisplayText(const QString& caption) {
    QString shown = caption;
    // Pairs go first, or each would become two line breaks: "a\r\nb\rc" gives three lines.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void TCaptionLabel::SetCaption(const QString& caption) {
    FCaption = caption;
    setText(DisplayText(caption));
}

void TCaptionLabel::SetColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    // Without this the label would not paint the new background colour.
    setAutoFillBackground(true);
}

QColor TCaptionLabel::Color() const {
    return palette().color(QPalette::Window);
}

void TCaptionLabel::SetFontColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

#include "moc_TCaptionLabel.cpp"
