// SPDX-License-Identifier: MIT
#include "ReportDescriptor.h"

#include <QByteArray>
#include <QTest>

#include <vector>

// Table-driven tests feed hand-written HID report descriptors, as hex, to ReportDescriptor::parse
// and check either the report lengths it works out or the error it gives. The two _data methods
// fill the tables; QTest then runs the method of the same name once per row. The parse helper
// stands between the tests and the parser and hands it an exact-size copy of the bytes. The last
// test needs no table: it cuts the board's own descriptor at successive points. The metatype
// declared here lets a ParseError be a table column.
Q_DECLARE_METATYPE(ReportDescriptor::ParseError)

namespace {

// The board: vendor page 0xFF00, one 64-byte input and one 64-byte output report, no IDs.
const QByteArray boardDescriptor = QByteArray::fromHex("0600ff 0901 a101"
                                                       " 0902 1500 26ff00 7508 9540 8102"
                                                       " 0903 1500 26ff00 7508 9540 9102"
                                                       " c0");

// An exact-size heap copy, so the address sanitizer sees any read past the end.
std::vector<std::uint8_t> exactCopy(const QByteArray& bytes) {
    // QByteArray keeps a terminating zero after its data, so a read one byte too far would go
    // unnoticed there; the vector's block ends at the last byte. Chars of 0x80 and above convert
    // modulo 256, so they keep their bit pattern.
    return {bytes.begin(), bytes.end()};
}

std::optional<ReportDescriptor> parse(const QByteArray& bytes,
                                      ReportDescriptor::ParseError* error = nullptr) {
    // The copy dies when this function returns, so the result must not point into the descriptor's
    // bytes.
    const std::vector<std::uint8_t> copy = exactCopy(bytes);
    return ReportDescriptor::parse(copy, error);
}

} // namespace

class TestReportDescriptor : public QObject {
    Q_OBJECT
private slots:
    void lengths_data();
    void lengths();
    void malformed_data();
    void malformed();
    void everyTruncationOfTheBoardIsRefused();
};

// Expected lengths are in bytes and count one byte for the report ID even when the descriptor has
// no IDs: the board's 64-byte reports give 65. A kind with no report gives 0, not 1.
void TestReportDescriptor::lengths_data() {
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("feature");
    QTest::addColumn<bool>("numbered");

    QTest::newRow("board") << boardDescriptor << 65 << 65 << 0 << false;
    QTest::newRow("numbered, longest wins")
        << QByteArray::fromHex("05010902a101"
                               "8501 7508 9508 8102" // ID 1: 8-byte input
                               "8502 7508 9520 8102" // ID 2: 32-byte input
                               "8503 7508 9503 9102" // ID 3: 3-byte output
                               "c0")
        << 33 << 4 << 0 << true;
    // Two fields of 32 bytes go into the same report: 32 + 32 + 1 = 65.
    QTest::newRow("fields of one report add up")
        << QByteArray::fromHex("7508 9520 8102 8102") << 65 << 0 << 0 << false;
    // Fields of 3, 5 and 1 bits make 9 bits, which take 2 bytes, plus the ID byte: 3. The 5
    // constant bits (8103) count like data.
    QTest::newRow("bits round up to bytes")
        << QByteArray::fromHex("8501 7501 9503 8102 7505 9501 8103 7501 9501 8102") << 3 << 0 << 0
        << true;
    QTest::newRow("feature reports")
        << QByteArray::fromHex("8505 7508 9510 b102 8506 7508 9504 b102") << 0 << 0 << 17 << true;
    QTest::newRow("four-byte item data")
        << QByteArray::fromHex("77 08000000 97 40000000 8102") << 65 << 0 << 0 << false;
    // The pushed state adds 1 bit, and after the pop 8 x 64 = 512 bits follow. The 513 bits round
    // up to 65 bytes, plus 1 is 66.
    QTest::newRow("pop restores size and count")
        << QByteArray::fromHex("7508 9540 a4 7501 9501 8102 b4 8102") << 66 << 0 << 0 << false;
    // Report 2 holds 1 byte; after the pop the 64-byte field belongs to the report without an ID
    // again, so the longest is 65. Had ID 2 stayed in force, the sum would be 66. One ID anywhere
    // is enough for numbered to be true.
    QTest::newRow("pop restores the report ID")
        << QByteArray::fromHex("7508 9540 a4 8502 9501 9102 b4 9102") << 0 << 65 << 0 << true;
    QTest::newRow("nested pushes up to the limit")
        << QByteArray::fromHex("7508 a4 a4 a4 a4 9502 b4 b4 b4 b4 9501 8102") << 2 << 0 << 0
        << false;
    // After fe come the data length (4) and a tag, then 8501 a101 as data. Read as items, these
    // would set an ID and open a collection that is not closed.
    QTest::newRow("long item skipped, its data not taken for items")
        << QByteArray::fromHex("fe 04 10 8501 a101 7508 9540 8102") << 65 << 0 << 0 << false;
    QTest::newRow("empty long item")
        << QByteArray::fromHex("fe 00 20 7508 9501 9102") << 0 << 2 << 0 << false;
    QTest::newRow("local and reserved items ignored")
        << QByteArray::fromHex("0901 1901 2908 a901 0c f4 7508 9501 8102") << 2 << 0 << 0 << false;
    // Item data is little-endian: 0020 is 8192 and ff1f is 8191. Together they make 16383 bytes,
    // and 16384 with the ID byte, the largest length accepted.
    QTest::newRow("longest allowed report")
        << QByteArray::fromHex("7508 960020 8102 96ff1f 8102") << 16384 << 0 << 0 << false;
    QTest::newRow("no main items") << QByteArray::fromHex("0600ff 0901") << 0 << 0 << 0 << false;
}

void TestReportDescriptor::lengths() {
    QFETCH(QByteArray, descriptor);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(int, feature);
    QFETCH(bool, numbered);

    const std::optional<ReportDescriptor> parsed = parse(descriptor);
    // QVERIFY leaves the method on failure, so the empty optional is not dereferenced below.
    QVERIFY(parsed);
    QCOMPARE(parsed->inputReportByteLength(), input);
    QCOMPARE(parsed->outputReportByteLength(), output);
    QCOMPARE(parsed->featureReportByteLength(), feature);
    QCOMPARE(parsed->numberedReports(), numbered);
}

void TestReportDescriptor::malformed_data() {
    using E = ReportDescriptor::ParseError;
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<ReportDescriptor::ParseError>("error");

    QTest::newRow("empty") << QByteArray() << E::Empty;
    QTest::newRow("one-byte item cut") << QByteArray::fromHex("7508 75") << E::TruncatedItem;
    // Prefix 27 announces four data bytes and two are there.
    QTest::newRow("four-byte item cut") << QByteArray::fromHex("27ffff") << E::TruncatedItem;
    QTest::newRow("long item header cut") << QByteArray::fromHex("fe05") << E::TruncatedItem;
    QTest::newRow("long item data past the end")
        << QByteArray::fromHex("fe1000 01") << E::TruncatedItem;
    QTest::newRow("pop without push") << QByteArray::fromHex("7508 b4") << E::PopWithoutPush;
    QTest::newRow("pop once too often") << QByteArray::fromHex("a4 b4 b4") << E::PopWithoutPush;
    // Five pushes, one more than the nesting that the lengths table accepts.
    QTest::newRow("push too deep") << QByteArray::fromHex("a4a4a4a4a4") << E::PushTooDeep;
    QTest::newRow("report size 257") << QByteArray::fromHex("760101") << E::ReportSizeTooLarge;
    QTest::newRow("absurd report size")
        << QByteArray::fromHex("77ffffffff") << E::ReportSizeTooLarge;
    QTest::newRow("absurd report count")
        << QByteArray::fromHex("97ffffffff") << E::ReportCountTooLarge;
    // Size 256 and count 12288 pass their own limits, but their product of 3145728 bits is far
    // beyond the longest report.
    QTest::newRow("largest fields overflow a report")
        << QByteArray::fromHex("76 0001 96 0030 8102") << E::ReportTooLong;
    // Twice 8192 bytes plus the ID byte is 16385, one more than the longest report in the lengths
    // table.
    QTest::newRow("report one byte too long")
        << QByteArray::fromHex("7508 960020 8102 960020 8102") << E::ReportTooLong;
    QTest::newRow("report ID 0") << QByteArray::fromHex("8500") << E::InvalidReportId;
    QTest::newRow("report ID 256") << QByteArray::fromHex("860001") << E::InvalidReportId;
    // An item without data bytes has the value 0, which is no valid report ID.
    QTest::newRow("report ID item without data") << QByteArray::fromHex("84") << E::InvalidReportId;
    QTest::newRow("end collection unopened")
        << QByteArray::fromHex("c0") << E::EndCollectionUnopened;
    // Two collections are opened and one is closed.
    QTest::newRow("collection left open")
        << QByteArray::fromHex("a101 a102 c0") << E::CollectionUnclosed;
}

void TestReportDescriptor::malformed() {
    QFETCH(QByteArray, descriptor);
    QFETCH(ReportDescriptor::ParseError, error);

    // A failure must show in both ways: no descriptor comes back, and the error is written through
    // the pointer.
    ReportDescriptor::ParseError reported{};
    QVERIFY(!parse(descriptor, &reported));
    QCOMPARE(reported, error);
}

void TestReportDescriptor::everyTruncationOfTheBoardIsRefused() {
    // A cut inside the collection loses its End Collection, if it does not split an item first.
    const qsizetype collectionOpened = boardDescriptor.indexOf('\xa1') + 2;
    for (qsizetype cut = collectionOpened; cut < boardDescriptor.size(); ++cut)
        QVERIFY2(!parse(boardDescriptor.first(cut)), qPrintable(QString::number(cut)));
    // Before it, what is left declares no report at all.
    for (qsizetype cut = 0; cut < collectionOpened; ++cut) {
        // Cuts at 3 and 5 fall between items and may parse, with zero lengths; the other cuts
        // leave nothing or split an item, so a refusal is accepted too.
        const auto parsed = parse(boardDescriptor.first(cut));
        QVERIFY(!parsed ||
                (parsed->inputReportByteLength() == 0 && parsed->outputReportByteLength() == 0));
    }
}

QTEST_GUILESS_MAIN(TestReportDescriptor)
#include "tst_reportdescriptor.moc"
