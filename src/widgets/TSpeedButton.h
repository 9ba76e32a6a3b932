// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>

// A flat latching button drawn like the classic bench-tool speed button: raised when up,
// sunken when down. Each click flips Down before clicked() is emitted.
class TSpeedButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }
    bool Down() const { return isChecked(); }
    void SetDown(bool down) { setChecked(down); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FTag = 0;
};
