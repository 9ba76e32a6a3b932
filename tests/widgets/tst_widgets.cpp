// SPDX-License-Identifier: MIT
#include "GradientPanel.h"
#include "ScrollText.h"
#include "VersionReader.h"

#include <QTimer>
#include <QtTest>

class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void scrollTextMovesOnePixelPerTickAndReEnters();
    void scrollTextPaintsAtItsOffset();
    void scrollTextTimerDrivesTheTicks();
    void gradientRunsFromStartToEndColour_data();
    void gradientRunsFromStartToEndColour();
    void versionReaderReadsBuiltInStrings();
    void versionReaderAnswersEmptyForAbsentKeys();
};

namespace {

ScrollText* MakeScrollText(QWidget& parent) {
    auto* text = new ScrollText(&parent);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    text->setFont(font);
    text->setGeometry(0, 0, 200, 25);
    text->SetBackgroundColor(Qt::blue);
    text->SetTextColor(Qt::cyan);
    text->SetText(QStringLiteral("A la communauté JEDI (jcl, jvcl)"));
    return text;
}

// Glyphs are antialiased: count the pixels nearer the text colour than the background.
int CountTextPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGreen(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

} // namespace

void TestWidgets::scrollTextMovesOnePixelPerTickAndReEnters() {
    QWidget parent;
    ScrollText* text = MakeScrollText(parent);
    const int height = text->height();
    const int lineHeight = text->LineHeight();
    QVERIFY(lineHeight > 0);
    QCOMPARE(text->Offset(), height);

    // Up one pixel per tick until the line has wholly left at the top...
    for (int expected = height - 1; expected > -lineHeight; --expected) {
        text->Tick();
        QCOMPARE(text->Offset(), expected);
    }
    // ...then in again from the bottom, and round once more.
    text->Tick();
    QCOMPARE(text->Offset(), height);
    for (int i = 0; i < height + lineHeight; ++i)
        text->Tick();
    QCOMPARE(text->Offset(), height);
}

void TestWidgets::scrollTextPaintsAtItsOffset() {
    QWidget parent;
    ScrollText* text = MakeScrollText(parent);

    // Waiting below the bottom edge: nothing but background.
    QImage image = text->grab().toImage();
    QCOMPARE(CountTextPixels(image), 0);
    QCOMPARE(QColor(image.pixel(100, 12)), QColor(Qt::blue));

    for (int i = 0; i < text->height(); ++i)
        text->Tick();
    QCOMPARE(text->Offset(), 0);
    image = text->grab().toImage();
    QVERIFY(CountTextPixels(image) > 40);
    // The glyphs sit in the top line and never below it.
    const QImage below = image.copy(0, text->LineHeight(), image.width(), image.height());
    QCOMPARE(CountTextPixels(below), 0);
}

void TestWidgets::scrollTextTimerDrivesTheTicks() {
    QWidget parent;
    ScrollText* text = MakeScrollText(parent);
    auto* timer = text->findChild<QTimer*>();
    QVERIFY(timer != nullptr);
    QCOMPARE(text->Interval(), 100);
    QVERIFY(!text->Active());

    text->SetActive(true);
    QVERIFY(text->Active());
    QVERIFY(timer->isActive());
    const int start = text->Offset();
    QVERIFY(QTest::qWaitFor([&] { return text->Offset() < start; }, 5000));

    text->SetActive(false);
    QVERIFY(!text->Active());
    QVERIFY(!timer->isActive());
    // Stopping keeps the line where it is.
    QVERIFY(text->Offset() < start);
}

void TestWidgets::gradientRunsFromStartToEndColour_data() {
    QTest::addColumn<int>("step");
    QTest::newRow("smooth") << 1;
    QTest::newRow("bands of 8") << 8;
}

void TestWidgets::gradientRunsFromStartToEndColour() {
    QFETCH(int, step);
    GradientPanel panel;
    panel.resize(40, 193);
    panel.SetStartColor(QColor(0, 255, 255));
    panel.SetEndColor(QColor(0, 0, 255));
    panel.SetColorStep(step);
    const QImage image = panel.grab().toImage();

    QCOMPARE(QColor(image.pixel(20, 0)), QColor(0, 255, 255));
    int previousGreen = 256;
    int changes = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor color(image.pixel(20, y));
        QCOMPARE(color.red(), 0);
        QCOMPARE(color.blue(), 255);
        QVERIFY(color.green() <= previousGreen);
        QCOMPARE(QColor(image.pixel(0, y)), color); // uniform across each row
        changes += color.green() != previousGreen ? 1 : 0;
        previousGreen = color.green();
    }
    // Bands of step rows each; the last one is no more than one band from the end colour.
    QCOMPARE(changes, (image.height() + step - 1) / step);
    QVERIFY(QColor(image.pixel(20, image.height() - 1)).green() <= 255 * step / 192 + 1);
}

void TestWidgets::versionReaderReadsBuiltInStrings() {
    const VersionReader reader;
    QCOMPARE(reader.Value(QStringLiteral("FileVersion")), QStringLiteral(TRELLANE_VERSION));
    QVERIFY(reader.Value(QStringLiteral("LegalCopyright")).contains(QStringLiteral("Trellane")));
    QVERIFY(!reader.Value(QStringLiteral("Comments")).isEmpty());
}

void TestWidgets::versionReaderAnswersEmptyForAbsentKeys() {
    VersionReader reader({{QStringLiteral("FileVersion"), QStringLiteral("2.3.4")}}, nullptr);
    QCOMPARE(reader.Value(QStringLiteral("FileVersion")), QStringLiteral("2.3.4"));
    QCOMPARE(reader.Value(QStringLiteral("LegalCopyright")), QString());
    QCOMPARE(reader.Value(QString()), QString());
    reader.SetTable({});
    QCOMPARE(reader.Value(QStringLiteral("FileVersion")), QString());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
