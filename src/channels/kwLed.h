// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

class LedFramePacer;

enum TBorderType { btNone, btRaised, btLowered, btSingle };

// A small lit/dark indicator: a coloured square inside a background with an optional
// one-pixel frame. It keeps one image of each state, made once per look, and a changed value
// is drawn in the window's next LED frame (LedFramePacer), at most once per display refresh,
// so hundreds of them keep up with a flood of changes.
class TkwLed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BGColor READ BGColor WRITE SetBGColor)
    Q_PROPERTY(QColor BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(QColor LedOnColor READ LedOnColor WRITE SetLedOnColor)
    Q_PROPERTY(QColor LedOffColor READ LedOffColor WRITE SetLedOffColor)
    Q_PROPERTY(int Border READ BorderValue WRITE SetBorderValue)
    Q_PROPERTY(int BorderMargin READ BorderMargin WRITE SetBorderMargin)
    Q_PROPERTY(bool LedOn READ LedOn WRITE SetLedOn)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
public:
    explicit TkwLed(QWidget* parent = nullptr);
    ~TkwLed() override;

    QColor BGColor() const { return FBGColor; }
    QColor BorderColor() const { return FBorderColor; }
    QColor LedOnColor() const { return FLedOnColor; }
    QColor LedOffColor() const { return FLedOffColor; }
    TBorderType Border() const { return FBorder; }
    int BorderMargin() const { return FBorderMargin; }
    bool LedOn() const { return FLedOn; }

    void SetBGColor(const QColor& value);
    void SetBorderColor(const QColor& value);
    void SetLedOnColor(const QColor& value);
    void SetLedOffColor(const QColor& value);
    void SetBorder(TBorderType value);
    void SetBorderMargin(int value);
    void SetLedOn(bool value);

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }
    // The hint may hold a carriage return as its line break.
    QString Hint() const { return FHint; }
    void SetHint(const QString& hint);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool show);

    void SetBounds(int left, int top, int width, int height);

    // The image the control shows for a state, as it draws it.
    QImage Render(bool lit) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int BorderValue() const { return FBorder; }
    void SetBorderValue(int value) { SetBorder(static_cast<TBorderType>(value)); }
    void LookChanged();
    void Paint();
    void ApplyHint();

    // The drawn images of both states; empty until the next paint after a change of look.
    struct Buffer {
        QImage lit;
        QImage dark;
    };
    Buffer FBmpBuffer;
    QColor FBGColor{192, 192, 192};
    QColor FBorderColor{0, 0, 0};
    QColor FLedOnColor{0, 255, 0};
    QColor FLedOffColor{0, 128, 0};
    TBorderType FBorder = btRaised;
    int FBorderMargin = 3;
    bool FLedOn = false;

    int FTag = 0;
    QString FHint;
    bool FShowHint = false;

    bool FRepaintOwed = false;      // a repaint is scheduled and will draw the latest state
    QPointer<LedFramePacer> FPacer; // of the window the LED was last in
};
