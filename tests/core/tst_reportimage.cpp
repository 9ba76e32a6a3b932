// SPDX-License-Identifier: MIT
#include "ReportImage.h"

#include <QTest>

// Checks how a channel number becomes a tag, how a tag addresses one bit of a 64-byte report
// image, and how the image is dumped as text. WriteChannel and ReadChannel take the tag, not the
// channel, so a channel goes through ChannelTag first. Each _data slot supplies the rows for the
// slot of the same name.
class TestReportImage : public QObject {
    Q_OBJECT
private slots:
    void tags_data();
    void tags();
    void dumpOfZeroImage();
    void dump_data();
    void dump();
    void setThenClearRestoresByte();
    void foreignTagsAddressNothing();
};

// A tag holds the byte index in its high byte and the bit number in its low byte. Channel 17 is 2
// * 8 + 1, hence tag 0x0201 and mask 0x02; channel 255 is byte 31, bit 7, hence 0x1F07 and 0x80.
void TestReportImage::tags_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("mask");
    QTest::newRow("0") << 0 << 0x0000 << 0 << 0x01;
    QTest::newRow("8") << 8 << 0x0100 << 1 << 0x01;
    QTest::newRow("17") << 17 << 0x0201 << 2 << 0x02;
    QTest::newRow("255") << 255 << 0x1F07 << 31 << 0x80;
}

void TestReportImage::tags() {
    QFETCH(int, channel);
    QFETCH(int, tag);
    QFETCH(int, byteIndex);
    QFETCH(int, mask);
    QCOMPARE(int(ChannelTag(channel)), tag);
    TReportImage image;
    WriteChannel(image, tag, true);
    // Looks at the whole payload, so a write that also touched another byte would fail. It relies
    // on a new image being all zeros.
    for (int i = 0; i < 64; ++i)
        QCOMPARE(int(image.Data[i]), i == byteIndex ? mask : 0);
    QVERIFY(ReadChannel(image, tag));
}

void TestReportImage::dumpOfZeroImage() {
    const QString dump = FormatReportDump(TReportImage{});
    // 64 bytes at three characters each make 192, plus three carriage returns between the four
    // lines. Each line keeps its trailing space, and nothing follows the last one.
    QCOMPARE(dump.size(), 195);
    QVERIFY(!dump.contains(QLatin1Char('\n')));
    const QStringList lines = dump.split(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 4);
    for (const QString& line : lines)
        QCOMPARE(line, QString("00 ").repeated(16));
}

void TestReportImage::dump_data() {
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("channel 8") << 1 << 0x01 << 0 << "00 01 00 ";
    QTest::newRow("upper-case hex") << 0 << 0xAB << 0 << "AB 00 ";
    QTest::newRow("last byte of a line") << 15 << 0xFF << 0 << QString("00 ").repeated(15) + "FF ";
    QTest::newRow("payload end") << 63 << 0x5C << 3 << QString("00 ").repeated(15) + "5C ";
}

void TestReportImage::dump() {
    QFETCH(int, byteIndex);
    QFETCH(int, value);
    QFETCH(int, line);
    QFETCH(QString, expectedStart);
    TReportImage image;
    image.Data[byteIndex] = static_cast<std::uint8_t>(value);
    const QString dump = FormatReportDump(image);
    QCOMPARE(dump.size(), 195);
    QVERIFY(dump.split(QLatin1Char('\r')).at(line).startsWith(expectedStart));
}

void TestReportImage::setThenClearRestoresByte() {
    TReportImage image;
    // 0xA5 has bit 1 off and bit 0 on. Setting channel 17 gives 0xA7, clearing it gives back 0xA5,
    // and clearing channel 16 gives 0xA4; the other bits must survive each step.
    image.Data[2] = 0xA5;
    WriteChannel(image, ChannelTag(17), true);
    QCOMPARE(int(image.Data[2]), 0xA7);
    WriteChannel(image, ChannelTag(17), false);
    QCOMPARE(int(image.Data[2]), 0xA5);
    WriteChannel(image, ChannelTag(16), false);
    QCOMPARE(int(image.Data[2]), 0xA4);
}

// A tag only counts by its low 16 bits, and none of them reaches past the payload.
void TestReportImage::foreignTagsAddressNothing() {
    TReportImage image;
    WriteChannel(image, 0x10000 | ChannelTag(17), true);
    QCOMPARE(int(image.Data[2]), 0x02);
    const TReportImage before = image;
    // 0x4000 means byte 64, one past the end; 0xFF07 means byte 255; 0x0008 means bit 8, which no
    // byte has; 0xFFFF is out of range in both. Such writes are ignored, and such a read gives
    // false.
    for (int tag : {0x4000, 0xFF07, 0x0008, 0xFFFF})
        WriteChannel(image, tag, true);
    QCOMPARE(image.Data, before.Data);
    QVERIFY(!ReadChannel(image, 0xFF00));
}

// Nothing here needs an event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestReportImage)
#include "tst_reportimage.moc"
