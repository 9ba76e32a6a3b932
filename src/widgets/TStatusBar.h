// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>
#include <QWidget>

// A status bar of fixed panels; the last panel takes the rest of the width. Panel texts are
// shown as plain text, elided when too long.
class TStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TStatusBar(const QList<int>& panelWidths, QWidget* parent = nullptr);

    int PanelCount() const { return static_cast<int>(FWidths.size()); }
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    // The panel's rectangle inside the bar.
    QRect PanelRect(int panel) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> FWidths;
    QStringList FTexts;
};
