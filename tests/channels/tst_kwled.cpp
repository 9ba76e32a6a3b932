// SPDX-License-Identifier: MIT
#include "kwLed.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

namespace {
const QColor kWhite(255, 255, 255), kGray(128, 128, 128), kBlack(0, 0, 0);
const QColor kSilver(192, 192, 192), kLime(0, 255, 0), kGreen(0, 128, 0);

QColor at(const QImage& img, int x, int y) {
    return img.pixelColor(x, y);
}

// Counts the paints a widget receives, and its frames (update requests).
class PaintCounter : public QObject {
public:
    int paints = 0;
    int frames = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        else if (e->type() == QEvent::UpdateRequest)
            ++frames;
        return false;
    }
};
// An LED shown in a window, with its paints counted and its pixels read from the window's
// backing store: a grab() re-renders and cannot see a missing repaint.
struct ShownLed {
    QWidget host;
    TkwLed* led = nullptr;
    PaintCounter counter;

    void show() {
        host.resize(40, 40);
        led = new TkwLed(&host);
        led->move(10, 10);
        led->installEventFilter(&counter);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(counter.paints > 0);
    }
    QColor centre() { return host.screen()->grabWindow(host.winId()).toImage().pixelColor(16, 16); }
};
} // namespace

Q_DECLARE_METATYPE(TBorderType)

class TestKwLed : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void squareGeometry();
    void frames_data();
    void frames();
    void offColourLikeBackgroundShowsOnlyFrame();
    void resizeRedrawsAtNewSize();
    void redrawOnlyOnChange();
    void burstOfChangesEndsOnScreenInLastState();
    void reportsInManyTurnsPaintOncePerRefresh();
    void changedLedsRepaintTogetherWithoutTheWindow();
    void changeWhileHiddenShowsOnceShownAgain();
};

void TestKwLed::defaults() {
    TkwLed led;
    QCOMPARE(led.size(), QSize(13, 13));
    QCOMPARE(led.BGColor(), kSilver);
    QCOMPARE(led.BorderColor(), kBlack);
    QCOMPARE(led.LedOnColor(), kLime);
    QCOMPARE(led.LedOffColor(), kGreen);
    QCOMPARE(led.Border(), btRaised);
    QCOMPARE(led.BorderMargin(), 3);
    QVERIFY(!led.LedOn());
}

void TestKwLed::squareGeometry() {
    TkwLed led;
    led.SetBorderMargin(2);
    led.SetLedOn(true);
    const QImage img = led.grab().toImage();
    QCOMPARE(img.size(), QSize(13, 13));
    for (int y = 1; y < 12; ++y) {
        for (int x = 1; x < 12; ++x) {
            const bool inSquare = x >= 2 && x <= 10 && y >= 2 && y <= 10;
            QCOMPARE(at(img, x, y), inSquare ? kLime : kSilver);
        }
    }
}

void TestKwLed::frames_data() {
    QTest::addColumn<TBorderType>("border");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("topRight");
    QTest::addColumn<QColor>("bottomLeft");
    QTest::addColumn<QColor>("bottomRight");
    QTest::addColumn<QColor>("leftEdge");
    QTest::addColumn<QColor>("bottomEdge");
    // The first pen draws the left and top edges, its last pixel excluded; the second the
    // right and bottom edges.
    QTest::newRow("raised") << btRaised << kWhite << kGray << kWhite << kGray << kWhite << kGray;
    QTest::newRow("lowered") << btLowered << kGray << kWhite << kGray << kWhite << kGray << kWhite;
    QTest::newRow("single") << btSingle << kBlack << kBlack << kBlack << kBlack << kBlack << kBlack;
    QTest::newRow("none") << btNone << kSilver << kSilver << kSilver << kSilver << kSilver
                          << kSilver;
}

void TestKwLed::frames() {
    QFETCH(TBorderType, border);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, topRight);
    QFETCH(QColor, bottomLeft);
    QFETCH(QColor, bottomRight);
    QFETCH(QColor, leftEdge);
    QFETCH(QColor, bottomEdge);
    TkwLed led;
    led.SetBorder(border);
    led.SetBorderColor(kBlack);
    const QImage img = led.grab().toImage();
    QCOMPARE(at(img, 0, 0), topLeft);
    QCOMPARE(at(img, 12, 0), topRight);
    QCOMPARE(at(img, 0, 12), bottomLeft);
    QCOMPARE(at(img, 12, 12), bottomRight);
    QCOMPARE(at(img, 0, 6), leftEdge);
    QCOMPARE(at(img, 6, 12), bottomEdge);
    QCOMPARE(at(img, 1, 1), kSilver);
    QCOMPARE(at(img, 6, 6), kGreen);
}

void TestKwLed::offColourLikeBackgroundShowsOnlyFrame() {
    TkwLed led;
    led.SetBGColor(QColor(0, 0, 64));
    led.SetLedOffColor(QColor(0, 0, 64));
    const QImage img = led.grab().toImage();
    for (int y = 1; y < 12; ++y)
        for (int x = 1; x < 12; ++x)
            QCOMPARE(at(img, x, y), QColor(0, 0, 64));
    QCOMPARE(at(img, 0, 5), kWhite);
}

void TestKwLed::resizeRedrawsAtNewSize() {
    TkwLed led;
    led.SetBorderMargin(2);
    led.grab();
    led.SetBounds(0, 0, 20, 10);
    led.SetLedOn(true);
    const QImage img = led.grab().toImage();
    QCOMPARE(img.size(), QSize(20, 10));
    QCOMPARE(at(img, 17, 7), kLime);
    QCOMPARE(at(img, 18, 7), kSilver);
    QCOMPARE(at(img, 19, 0), kGray);
}

void TestKwLed::redrawOnlyOnChange() {
    ShownLed shown;
    shown.show();
    QCoreApplication::processEvents();
    const int before = shown.counter.paints;

    shown.led->SetLedOn(false);
    QCoreApplication::processEvents();
    QCOMPARE(shown.counter.paints, before);

    shown.led->SetLedOn(true);
    QCOMPARE(shown.counter.paints, before); // not inside the setter
    QTRY_COMPARE(shown.counter.paints, before + 1);
    QCOMPARE(shown.centre(), kLime);
}

// Changes faster than a frame share one repaint; the screen must still end on the last state,
// even when a grab() paints the control in between.
void TestKwLed::burstOfChangesEndsOnScreenInLastState() {
    ShownLed shown;
    shown.show();
    for (int i = 0; i < 1001; ++i)
        shown.led->SetLedOn(i % 2 == 0);
    QTRY_COMPARE(shown.centre(), kLime);

    shown.led->repaint();
    shown.led->SetLedOn(false); // right after a paint: its repaint waits for the frame to end
    (void)shown.led->grab();
    QTRY_COMPARE(shown.centre(), kGreen);
}

// Reports arriving one per event-loop turn, each changing the LED: it paints at most once per
// display refresh over the burst, not once per turn, and ends on the last state.
void TestKwLed::reportsInManyTurnsPaintOncePerRefresh() {
    ShownLed shown;
    shown.show();
    const qreal refreshHz =
        shown.host.screen()->refreshRate() > 0 ? shown.host.screen()->refreshRate() : 60.0;
    const int before = shown.counter.paints;
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 300; ++i) {
        shown.led->SetLedOn(i % 2 == 0);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(shown.centre(), kGreen); // 299: off
    const qint64 elapsedMs = burst.elapsed();
    const int paints = shown.counter.paints - before;
    // One frame for each refresh the burst lasted, one for the last state.
    const int allowed = int(elapsedMs * refreshHz / 1000) + 2;
    QVERIFY2(paints <= allowed, qPrintable(QStringLiteral("%1 paints in %2 ms, %3 allowed")
                                               .arg(paints)
                                               .arg(elapsedMs)
                                               .arg(allowed)));
}

// The LEDs changed in one turn paint in one frame of the window, and the update request that
// paces them repaints nothing else: the window would otherwise redraw whole every frame.
void TestKwLed::changedLedsRepaintTogetherWithoutTheWindow() {
    ShownLed shown;
    shown.show();
    auto* second = new TkwLed(&shown.host);
    second->move(24, 10);
    PaintCounter secondPaints;
    second->installEventFilter(&secondPaints);
    second->show();
    QTRY_VERIFY(secondPaints.paints > 0);
    shown.led->SetLedOn(true);
    second->SetLedOn(true);
    QTRY_COMPARE(shown.centre(), kLime);
    QTest::qWait(50); // let the first frames end
    // Watching the window from here on: its filters run newest first, so this one sees what
    // reaches the window.
    PaintCounter window;
    shown.host.installEventFilter(&window);
    const int firstBefore = shown.counter.paints;
    const int secondBefore = secondPaints.paints;

    shown.led->SetLedOn(false);
    second->SetLedOn(false);
    QTRY_COMPARE(shown.counter.paints, firstBefore + 1);
    QTRY_COMPARE(secondPaints.paints, secondBefore + 1);
    QCOMPARE(window.frames, 1);
    QCOMPARE(window.paints, 0);
    QCOMPARE(shown.centre(), kGreen);
}

// A window hidden while its LED waits for a frame: once shown again, a change still reaches
// the screen.
void TestKwLed::changeWhileHiddenShowsOnceShownAgain() {
    ShownLed shown;
    shown.show();
    shown.led->SetLedOn(true);
    shown.host.hide();
    QTest::qWait(50); // hidden longer than a frame: the frame asked for has had its chance
    shown.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
    QTRY_COMPARE(shown.centre(), kLime);
    shown.led->SetLedOn(false);
    QTRY_COMPARE(shown.centre(), kGreen);
}

QTEST_MAIN(TestKwLed)
#include "tst_kwled.moc"
