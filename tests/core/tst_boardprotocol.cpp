// SPDX-License-Identifier: MIT
// The board protocol shared by every part of the tool: channel lists, framing, the same-board
// rule, and one table of faults that the simulated board and the virtual board must answer
// with the same acknowledgments.
#include "AckSchedule.h"
#include "BoardFaults.h"
#include "BoardIdentity.h"
#include "BoardOptions.h"
#include "BoardProtocol.h"
#include "Messages.h"
#include "SimulatedBackend.h"

#include <QTest>

#include <string>
#include <variant>
#include <vector>

namespace {
using Channels = QList<int>;
using Acks = QList<Channels>;

Channels channelsOf(const Payload& payload) {
    Channels on;
    for (int channel = 0; channel < PayloadChannels; ++channel) {
        if (channelOn(payload, channel))
            on.append(channel);
    }
    return on;
}

Payload payloadWith(const Channels& on) {
    Payload payload{};
    for (int channel : on)
        setChannel(payload, channel, true);
    return payload;
}

// The faults as the virtual board reads them from its command line.
BoardFaults faultsFromArguments(const QStringList& arguments) {
    std::vector<std::string> words{"trellane-virtual-board"};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto parsed = virtualboard::BoardOptions::parse(
        int(words.size()), argv.data(),
        virtualboard::Messages(virtualboard::Messages::Language::English));
    const auto* options = std::get_if<virtualboard::BoardOptions>(&parsed);
    return options ? options->faults : BoardFaults{};
}

// The virtual board's answers, on a clock of its own: each command a second after the last.
Acks virtualBoardAnswers(const BoardFaults& faults, const QList<QByteArray>& commands) {
    using Clock = virtualboard::AckSchedule::Clock;
    virtualboard::AckSchedule schedule(faults);
    Clock::time_point now{};
    Acks acks;
    for (const QByteArray& command : commands) {
        schedule.command({reinterpret_cast<const std::uint8_t*>(command.constData()),
                          std::size_t(command.size())},
                         now);
        now += std::chrono::seconds(1);
        while (const auto ack = schedule.takeDue(now))
            acks.append(channelsOf(*ack));
    }
    return acks;
}

// The simulated board's answers read through a handle, as the tool reads them.
Acks simulatedBoardAnswers(const BoardFaults& faults, const QList<QByteArray>& commands) {
    SimulatedBackend sim;
    sim.plug(SimulatedBackend::board());
    sim.setBoardFaults(QStringLiteral("sim:board"), faults);
    HidError error;
    auto handle = sim.open(QStringLiteral("sim:board"), &error);
    Acks acks;
    if (!handle)
        return acks;
    // Long enough for every delayed or staged answer of the table; a dropped one costs this.
    const int quietMs = faults.ackDelayMs + faults.ackStagesMs + 100;
    for (const QByteArray& command : commands) {
        QByteArray report = QByteArray(1, char(BoardReportId)) + command;
        std::size_t written = 0;
        if (!handle->write(reinterpret_cast<const quint8*>(report.constData()),
                           std::size_t(report.size()), &written, &error))
            return acks;
        std::array<quint8, ReportLength> input{};
        int n = 0;
        while ((n = handle->read(input.data(), input.size(), quietMs, &error)) > 0)
            acks.append(channelsOf(payloadOfReport({input.data(), std::size_t(n)})));
    }
    return acks;
}

QByteArray command(const Channels& on) {
    const Payload payload = payloadWith(on);
    return QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size()));
}

HidDeviceInfo device(const QString& path, const QString& serial, const QString& port,
                     quint16 product = 0x0001) {
    return {path, 0x1234, product, 0x0100, serial, port};
}
} // namespace

class TestBoardProtocol : public QObject {
    Q_OBJECT
private slots:
    void channelLists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Channels>("channels");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("item");
        using E = ChannelList::Error;
        QTest::newRow("list and range")
            << "3,17,40-43" << Channels{3, 17, 40, 41, 42, 43} << int(E::None) << "";
        QTest::newRow("spaces and overlaps, ascending once")
            << " 9 5-6 , 3-5 " << Channels{3, 4, 5, 6, 9} << int(E::None) << "";
        QTest::newRow("the ends") << "0,255" << Channels{0, 255} << int(E::None) << "";
        QTest::newRow("blank is no channel") << "  " << Channels{} << int(E::None) << "";
        QTest::newRow("past the last") << "3,256" << Channels{} << int(E::NotAChannel) << "256";
        QTest::newRow("range past the last")
            << "250-256" << Channels{} << int(E::NotAChannel) << "250-256";
        QTest::newRow("reversed") << "9-8" << Channels{} << int(E::ReversedRange) << "9-8";
        QTest::newRow("signed") << "+3" << Channels{} << int(E::NotAChannel) << "+3";
        QTest::newRow("leading zeros") << "0003" << Channels{} << int(E::NotAChannel) << "0003";
        QTest::newRow("hex") << "0x10" << Channels{} << int(E::NotAChannel) << "0x10";
        QTest::newRow("open range") << "5-" << Channels{} << int(E::NotAChannel) << "5-";
        QTest::newRow("range of ranges") << "1-2-3" << Channels{} << int(E::NotAChannel) << "1-2-3";
        QTest::newRow("two commas") << "3,,4" << Channels{} << int(E::EmptyItem) << ",";
        QTest::newRow("trailing comma") << "3," << Channels{} << int(E::EmptyItem) << ",";
        QTest::newRow("leading comma") << ", 3" << Channels{} << int(E::EmptyItem) << ",";
    }
    void channelLists() {
        QFETCH(QString, text);
        QFETCH(Channels, channels);
        QFETCH(int, error);
        QFETCH(QString, item);
        const ChannelList list = ChannelList::parse(text.toStdString());
        QCOMPARE(int(list.error), error);
        QCOMPARE(Channels(list.channels.begin(), list.channels.end()), channels);
        QCOMPARE(QString::fromStdString(list.item), item);
    }

    // A short report never shows an older one's bytes; a long one never runs past the payload.
    void framing() {
        const std::array<std::uint8_t, 3> shortReport{BoardReportId, 0x81, 0x01};
        QCOMPARE(channelsOf(payloadOfReport(shortReport)), (Channels{0, 7, 8}));
        const std::vector<std::uint8_t> longReport(100, 0xFF);
        Payload all;
        all.fill(0xFF);
        QCOMPARE(payloadOfReport(longReport), all);
        QCOMPARE(payloadOfReport({}), Payload{});
        const auto framed = frameReport(payloadWith({0, 255}));
        QCOMPARE(framed.size(), std::size_t(65));
        QCOMPARE(int(framed[0]), 0);
        QCOMPARE(int(framed[1]), 0x01);
        QCOMPARE(int(framed[32]), 0x80);
    }

    void sameBoard_data() {
        QTest::addColumn<HidDeviceInfo>("seen");
        QTest::addColumn<bool>("same");
        QTest::newRow("back at another path") << device("/dev/hidraw7", "A1", "usb-1") << true;
        QTest::newRow("another serial") << device("/dev/hidraw2", "A2", "usb-1") << false;
        QTest::newRow("another port") << device("/dev/hidraw2", "A1", "usb-2") << false;
        QTest::newRow("another product") << device("/dev/hidraw2", "A1", "usb-1", 2) << false;
    }
    void sameBoard() {
        QFETCH(HidDeviceInfo, seen);
        QFETCH(bool, same);
        QCOMPARE(BoardIdentity::isSameBoard(device("/dev/hidraw2", "A1", "usb-1"), seen), same);
    }

    // Without serial or port, only the path tells two boards apart.
    void sameBoardWithoutSerialOrPort() {
        const HidDeviceInfo known = device("/dev/hidraw2", {}, {});
        QVERIFY(BoardIdentity::isSameBoard(known, device("/dev/hidraw2", {}, {})));
        QVERIFY(!BoardIdentity::isSameBoard(known, device("/dev/hidraw3", {}, {})));
        QVERIFY(BoardIdentity::isStillPresent(known, {device("/dev/hidraw2", {}, {})}));
        QVERIFY(!BoardIdentity::isStillPresent(known, {device("/dev/hidraw3", {}, {})}));
    }

    // One table for both boards: each row's faults as the virtual board's command line gives
    // them, and the acknowledgments, in order, for its commands.
    void bothBoardsAnswerAlike_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<Acks>("expected");
        const QList<QByteArray> walk{command({0, 9}), command({40}), command({41, 255})};
        QTest::newRow("no fault: an echo")
            << QStringList{} << walk << Acks{{0, 9}, {40}, {41, 255}};
        QTest::newRow("stuck low drops its 1")
            << QStringList{"--stuck-low", "9,40-41"} << walk << Acks{{0}, {}, {255}};
        QTest::newRow("stuck high shows 1 unasked") << QStringList{"--stuck-high", "17"} << walk
                                                    << Acks{{0, 9, 17}, {17, 40}, {17, 41, 255}};
        QTest::newRow("couple: one way, A's command lights B")
            << QStringList{"--couple", "40:41"} << walk << Acks{{0, 9}, {40, 41}, {41, 255}};
        QTest::newRow("couples read the command, not each other")
            << QStringList{"--couple", "0:1", "--couple", "1:2"} << QList<QByteArray>{command({0})}
            << Acks{{0, 1}};
        QTest::newRow("stuck low wins over a couple")
            << QStringList{"--couple", "40:41", "--stuck-low", "41"} << walk
            << Acks{{0, 9}, {40}, {255}};
        QTest::newRow("short command reads as zeros past its end")
            << QStringList{"--stuck-high", "255"} << QList<QByteArray>{QByteArray("\x01", 1)}
            << Acks{{0, 255}};
        QTest::newRow("late, in order")
            << QStringList{"--ack-delay-ms", "5"} << walk << Acks{{0, 9}, {40}, {41, 255}};
        QTest::newRow("in stages: the previous answer, then the new one")
            << QStringList{"--ack-stages", "5", "--stuck-low", "9"} << walk
            << Acks{{}, {0}, {0}, {40}, {40}, {41, 255}};
        QTest::newRow("no echo") << QStringList{"--no-echo"} << walk << Acks{};
        QTest::newRow("all lost") << QStringList{"--drop-acks", "100"} << walk << Acks{};
    }
    void bothBoardsAnswerAlike() {
        QFETCH(QStringList, arguments);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(Acks, expected);
        const BoardFaults faults = faultsFromArguments(arguments);
        QCOMPARE(virtualBoardAnswers(faults, commands), expected);
        QCOMPARE(simulatedBoardAnswers(faults, commands), expected);
    }

    // Which answers are lost follows the seed alike on both boards.
    void bothBoardsLoseTheSameAnswers() {
        const BoardFaults faults = faultsFromArguments({"--drop-acks", "40", "--seed", "11"});
        QCOMPARE(faults.dropAcksPercent, 40);
        QList<QByteArray> commands;
        for (int i = 0; i < 24; ++i)
            commands.append(command({i}));
        const Acks virtualAcks = virtualBoardAnswers(faults, commands);
        QVERIFY2(virtualAcks.size() > 4 && virtualAcks.size() < 20,
                 QByteArray::number(virtualAcks.size()));
        QCOMPARE(simulatedBoardAnswers(faults, commands), virtualAcks);
    }

    void dropsAreSeededAndProportional_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("all") << 100 << 1000 << 1000;
        QTest::newRow("a third") << 33 << 280 << 380;
    }
    void dropsAreSeededAndProportional() {
        QFETCH(int, percent);
        QFETCH(int, least);
        QFETCH(int, most);
        BoardFaults faults;
        faults.dropAcksPercent = percent;
        faults.seed = 7;
        FaultyBoard first(faults);
        FaultyBoard again(faults);
        faults.seed = 8;
        FaultyBoard otherSeed(faults);
        const Payload command{};
        int dropped = 0;
        bool sameAsAgain = true;
        bool sameAsOtherSeed = true;
        for (int i = 0; i < 1000; ++i) {
            const bool drop = first.answer(command).empty();
            dropped += drop ? 1 : 0;
            sameAsAgain = sameAsAgain && drop == again.answer(command).empty();
            sameAsOtherSeed = sameAsOtherSeed && drop == otherSeed.answer(command).empty();
        }
        QVERIFY2(dropped >= least && dropped <= most, QByteArray::number(dropped));
        QVERIFY(sameAsAgain);
        // Only a real choice can differ between seeds.
        QCOMPARE(sameAsOtherSeed, percent == 0 || percent == 100);
    }
};

QTEST_GUILESS_MAIN(TestBoardProtocol)
#include "tst_boardprotocol.moc"
