// SPDX-License-Identifier: MIT
#include "../shell/WindowRig.h"
#include "AppFonts.h"
#include "ReportImage.h"
#include "kwLed.h"

#include <QFrame>

namespace {
QByteArray report(std::initializer_list<std::pair<int, int>> payload, int payloadSize = 64) {
    QByteArray r(payloadSize + 1, '\0');
    for (auto [index, value] : payload)
        r[index + 1] = char(value);
    return r;
}
} // namespace

class TestAckGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppFonts::Register(); }
    void gridLayout();
    void reportLightsItsBits();
    void upperPayloadChangesNoLed();
    void reportsIgnoredWhileNotDetected();
    void onlyTheBoundDeviceLightsLeds();
    void unplugKeepsLastPattern();
    void shortReportReadsOnlyWhatArrived();
    void clickLightsLedThroughEcho();

private:
    static TkwLed* led(const WindowRig& rig, int n) {
        return rig.window->findChild<TkwLed*>(QStringLiteral("Led_%1").arg(n));
    }
    static QList<int> lit(const WindowRig& rig) {
        QList<int> on;
        for (int n = 0; n < 256; ++n) {
            if (led(rig, n)->LedOn())
                on << n;
        }
        return on;
    }
};

void TestAckGrid::gridLayout() {
    WindowRig rig;
    const auto leds = rig.window->pnlLeds->findChildren<TkwLed*>();
    QCOMPARE(leds.size(), 256);
    for (int n = 0; n < 256; ++n) {
        TkwLed* l = leds[n]; // creation order is channel order
        QCOMPARE(l->objectName(), QStringLiteral("Led_%1").arg(n));
        const QRect inPanel(l->mapTo(rig.window->pnlLeds, QPoint(0, 0)), l->size());
        QCOMPARE(inPanel, QRect(n % 16 * 16 + 6, n / 16 * 16 + 6, 13, 13));
        QCOMPARE(l->LedOnColor(), QColor(0, 255, 255));
        QCOMPARE(l->LedOffColor(), QColor(0, 0, 64));
        QCOMPARE(l->BGColor(), QColor(0, 0, 64));
        QCOMPARE(l->BorderMargin(), 2);
        QCOMPARE(l->Border(), btRaised);
        QVERIFY(!l->LedOn());
    }
    // The tag is byte * 256 + bit, the channel's place in the report.
    const std::pair<int, int> tags[] = {{0, 0},    {7, 7},      {8, 256},
                                        {17, 513}, {100, 3076}, {255, 7943}};
    for (const auto& [channel, tag] : tags)
        QCOMPARE(leds[channel]->Tag(), tag);
    QCOMPARE(leds[17]->Hint(), QStringLiteral("Out #17\r[2].[1]"));
    QCOMPARE(leds[17]->toolTip(), QStringLiteral("Out #17\n[2].[1]"));
    QCOMPARE(leds.last()->mapTo(rig.window->pnlLeds, leds.last()->rect().bottomRight()),
             QPoint(258, 258));
}

void TestAckGrid::reportLightsItsBits() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    rig.sim->pushInput("sim:board", report({{0, 0x81}, {31, 0x80}}));
    QTRY_COMPARE(lit(rig), QList<int>({0, 7, 255}));
    rig.sim->pushInput("sim:board", report({{0, 0x02}}));
    QTRY_COMPARE(lit(rig), QList<int>({1}));

    // What the LEDs say is what the window shows.
    rig.settle();
    const QImage shown = rig.window->pnlLeds->grab().toImage();
    const QPoint centre1 = led(rig, 1)->mapTo(rig.window->pnlLeds, led(rig, 1)->rect().center());
    const QPoint centre0 = led(rig, 0)->mapTo(rig.window->pnlLeds, led(rig, 0)->rect().center());
    QCOMPARE(shown.pixelColor(centre1), QColor(0, 255, 255));
    QCOMPARE(shown.pixelColor(centre0), QColor(0, 0, 64));
}

void TestAckGrid::upperPayloadChangesNoLed() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    rig.sim->pushInput("sim:board", report({{32, 0xFF}, {40, 0xFF}, {63, 0xFF}}));
    QTRY_COMPARE(int(rig.window->InReport.Data[63]), 0xFF);
    QVERIFY(lit(rig).isEmpty());
}

// A device with the board's IDs but no marker is let go and checked in. Checked out by someone
// else, it reads into the window's handler, which must not take its reports.
void TestAckGrid::reportsIgnoredWhileNotDetected() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board("sim:nomarker", "Test board"));
    rig.show();
    QVERIFY(!rig.window->InterfaceDetected);
    HidDevice* markerless = rig.window->HidCtl1->Device(0);
    QVERIFY(!markerless->IsCheckedOut());
    QCOMPARE(rig.sim->openHandles("sim:nomarker"), 0);

    QVERIFY(markerless->CheckOut());
    rig.sim->pushInput("sim:nomarker", report({{0, 0xFF}}));
    QTRY_COMPARE(rig.sim->pendingInput("sim:nomarker"), 0);
    rig.settle();
    QCOMPARE(int(rig.window->InReport.Data[0]), 0);
    QVERIFY(lit(rig).isEmpty());
}

// The markerless device comes while nothing is bound, then the board: only the board's reports
// reach the LEDs, whether the other device is left alone or read by someone else.
void TestAckGrid::onlyTheBoundDeviceLightsLeds() {
    WindowRig rig;
    rig.show();
    rig.sim->plug(SimulatedBackend::board("sim:nomarker", "Test board"));
    QTRY_COMPARE(rig.window->HidCtl1->Count(), 1);
    rig.settle();
    rig.sim->plug(SimulatedBackend::board());
    QTRY_VERIFY(rig.window->InterfaceDetected);
    rig.settle();
    HidDevice* markerless = rig.window->HidCtl1->Device(0);
    QVERIFY(rig.window->MyHidDev != markerless);
    QVERIFY(!markerless->IsCheckedOut());
    QCOMPARE(rig.sim->openHandles("sim:nomarker"), 0);

    rig.sim->pushInput("sim:nomarker", report({{0, 0xFF}, {31, 0xFF}}));
    rig.sim->pushInput("sim:board", report({{0, 0x02}}));
    QTRY_COMPARE(lit(rig), QList<int>({1}));
    rig.settle();
    QCOMPARE(rig.sim->pendingInput("sim:nomarker"), 1); // nobody reads it

    QVERIFY(markerless->CheckOut());
    QTRY_COMPARE(rig.sim->pendingInput("sim:nomarker"), 0);
    rig.sim->pushInput("sim:nomarker", report({{0, 0xFF}}));
    QTRY_COMPARE(rig.sim->pendingInput("sim:nomarker"), 0);
    rig.settle();
    QCOMPARE(lit(rig), QList<int>({1}));
    QCOMPARE(int(rig.window->InReport.Data[31]), 0);
}

void TestAckGrid::unplugKeepsLastPattern() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    rig.sim->pushInput("sim:board", report({{2, 0x02}}));
    QTRY_COMPARE(lit(rig), QList<int>({17}));
    rig.sim->unplug("sim:board");
    QTRY_VERIFY(!rig.window->InterfaceDetected);
    rig.settle();
    QCOMPARE(lit(rig), QList<int>({17}));
}

void TestAckGrid::shortReportReadsOnlyWhatArrived() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    // A full report first, then one of 8 payload bytes: the rest of the image is cleared.
    rig.sim->pushInput("sim:board", report({{0, 0x01}, {20, 0x01}}));
    QTRY_COMPARE(lit(rig), QList<int>({0, 160}));
    rig.sim->pushInput("sim:board", report({{7, 0x80}}, 8));
    QTRY_COMPARE(lit(rig), QList<int>({63}));
    for (int i = 8; i < 64; ++i)
        QCOMPARE(int(rig.window->InReport.Data[i]), 0);
}

void TestAckGrid::clickLightsLedThroughEcho() {
    WindowRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.show();
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QTRY_COMPARE(lit(rig), QList<int>({17}));
    QTest::mouseClick(rig.button(200), Qt::LeftButton);
    QTRY_COMPARE(lit(rig), QList<int>({17, 200}));
    QTest::mouseClick(rig.button(17), Qt::LeftButton);
    QTRY_COMPARE(lit(rig), QList<int>({200}));
}

QTEST_MAIN(TestAckGrid)
#include "tst_ackgrid.moc"
