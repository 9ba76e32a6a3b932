// The virtual board's command line and hexadecimal reports, checked on the host: a test that
// drives the board must get the reports it asked for, or a clear refusal.

#include "BoardOptions.h"
#include "HexText.h"
#include "Messages.h"

#include <QTest>

#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

BoardOptions::ParseResult parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "trellane-virtual-board");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return BoardOptions::parse(static_cast<int>(arguments.size()), argv.data(),
                               Messages(Messages::Language::English));
}

} // namespace

class tst_VirtualBoardOptions : public QObject {
    Q_OBJECT

private slots:
    void parsesHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("spaced") << "00 01 ff" << true << QByteArray("\x00\x01\xff", 3);
        QTest::newRow("packed, upper case") << "0001FF" << true << QByteArray("\x00\x01\xff", 3);
        QTest::newRow("colons") << "de:ad" << true << QByteArray("\xde\xad", 2);
        QTest::newRow("empty") << "" << true << QByteArray();
        QTest::newRow("odd digit count") << "001" << false << QByteArray();
        QTest::newRow("separator inside a byte") << "0 01" << false << QByteArray();
        QTest::newRow("not hex") << "0g" << false << QByteArray();
        QTest::newRow("0x prefix") << "0x01" << false << QByteArray();
    }
    void parsesHex() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const auto parsed = HexText::parse(text.toStdString());
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(parsed->data()),
                                static_cast<qsizetype>(parsed->size())),
                     bytes);
    }

    void formatsHex() {
        QCOMPARE(HexText::format(Bytes{0x00, 0xab, 0x7f}), std::string("00 ab 7f"));
        QCOMPARE(HexText::format(Bytes{}), std::string());
    }

    void defaultsAreTheBoard() {
        const auto result = parse({});
        const auto* options = std::get_if<BoardOptions>(&result);
        QVERIFY(options != nullptr);
        QCOMPARE(options->name, std::string("Veltrac USB 256"));
        QCOMPARE(options->vendor, std::uint16_t{0x1234});
        QCOMPARE(options->product, std::uint16_t{0x0001});
        QCOMPARE(options->version, std::uint16_t{0x0100});
        QVERIFY(options->echo);
        QVERIFY(!options->flood);
    }

    void sentReportsArePaddedToThePayload() {
        const auto result = parse({"--send", "aa bb", "-s", std::string(128, 'f')});
        const auto* options = std::get_if<BoardOptions>(&result);
        QVERIFY(options != nullptr);
        QCOMPARE(options->reportsToSend.size(), std::size_t{2});
        Bytes first(64, 0);
        first[0] = 0xAA;
        first[1] = 0xBB;
        QCOMPARE(options->reportsToSend[0], first);
        QCOMPARE(options->reportsToSend[1], Bytes(64, 0xFF));
    }

    void acceptsAFullScenario() {
        const auto result = parse({"--name",    "x",
                                   "--vendor",  "0xBEEF",
                                   "--product", "2",
                                   "--no-echo", "--flood",
                                   "500",       "--flood-time",
                                   "1.5",       "--unplug-after",
                                   "100",       "--replug-after",
                                   "50",        "--cycles",
                                   "3",         "-p",
                                   "-d",        "2.25"});
        const auto* options = std::get_if<BoardOptions>(&result);
        QVERIFY(options != nullptr);
        QCOMPARE(options->vendor, std::uint16_t{0xBEEF});
        QCOMPARE(options->product, std::uint16_t{2});
        QVERIFY(!options->echo);
        QVERIFY(options->print);
        QCOMPARE(options->flood->ratePerSecond, 500.0);
        QCOMPARE(options->flood->duration->count(), 1500);
        QCOMPARE(options->unplugAfter->count(), 100);
        QCOMPARE(options->replugAfter->count(), 50);
        QCOMPARE(options->cycles, 3);
        QCOMPARE(options->duration->count(), 2250);
    }

    void refusesBadCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("vendor too large") << QStringList{"--vendor", "12345"} << "--vendor";
        QTest::newRow("vendor not hex") << QStringList{"--vendor", "zz"} << "--vendor";
        QTest::newRow("report longer than the payload")
            << QStringList{"--send", QString(130, 'a')} << "--send";
        QTest::newRow("empty report") << QStringList{"--send", ""} << "--send";
        QTest::newRow("flood without an end") << QStringList{"--flood", "10"} << "--flood-count";
        QTest::newRow("negative rate")
            << QStringList{"--flood", "-1", "--flood-count", "5"} << "--flood";
        QTest::newRow("rate not a number")
            << QStringList{"--flood", "nan", "--flood-count", "5"} << "--flood";
        QTest::newRow("zero cycles") << QStringList{"--cycles", "0"} << "--cycles";
        QTest::newRow("negative delay") << QStringList{"--unplug-after", "-5"} << "--unplug-after";
        QTest::newRow("name too long") << QStringList{"--name", QString(128, 'n')} << "127";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "--bogus";
        QTest::newRow("missing value") << QStringList{"--name"} << "--name";
        QTest::newRow("stray argument") << QStringList{"extra"} << "extra";
    }
    void refusesBadCommandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        std::vector<std::string> list;
        for (const QString& argument : arguments)
            list.push_back(argument.toStdString());
        const auto result = parse(list);
        const auto* error = std::get_if<BoardOptions::UsageError>(&result);
        QVERIFY(error != nullptr);
        QVERIFY2(error->message.find(message.toStdString()) != std::string::npos,
                 error->message.c_str());
    }

    void nameAtTheKernelLimitIsAccepted() {
        QVERIFY(std::holds_alternative<BoardOptions>(parse({"--name", std::string(127, 'n')})));
    }
};

QTEST_GUILESS_MAIN(tst_VirtualBoardOptions)
#include "tst_virtualboardoptions.moc"
