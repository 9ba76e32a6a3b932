// SPDX-License-Identifier: MIT
// trellaned in-process over the simulated board, against a real mosquitto broker.
#include "BackgroundStore.h"
#include "BoardBridge.h"
#include "BoardLock.h"
#include "BoardTopicName.h"
#include "BrokerRig.h"
#include "PayloadText.h"
#include "ResultStore.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "ServiceMessages.h"
#include "SimulatedBackend.h"
#include "StationService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kSerial = QStringLiteral("S1");
const QString kPath = QStringLiteral("sim:a");
// Topics are built by appending a suffix to this base. It holds because config() leaves the topic
// prefix at its default and the board's name is its serial, kSerial; a test that changed either
// would wait on topics where nothing arrives.
const QString kBase = QStringLiteral("trellane/S1/");

// The board has both a serial and a port so that the serial decides its topic name. The same
// description is plugged in by init() and again after an unplug, so the service meets the same
// board under the same topics.
SimulatedBackend::Device serialBoard() {
    SimulatedBackend::Device device = SimulatedBackend::board(kPath);
    device.serialNumber = kSerial;
    device.physicalPort = QStringLiteral("pci-0000:00:14.0-usb-0:1:1.0");
    return device;
}

// Unwraps the newest report the board received into its channel image. With no write at all it
// returns an empty Payload, which equals an all-off image, so a comparison with Payload{} proves a
// write only together with a check of the write count.
Payload lastWrite(const SimulatedBackend& backend) {
    const QList<QByteArray> writes = backend.writes(kPath);
    if (writes.isEmpty())
        return {};
    const QByteArray& report = writes.last();
    // The span points into the local list of writes, so the payload has to be taken out by value
    // before this function returns.
    return payloadOfReport(
        std::span(reinterpret_cast<const std::uint8_t*>(report.constData()), report.size()));
}

// A file that cannot be opened reads as empty, so a caller that polls a file simply finds nothing
// yet and tries again.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that is not JSON, or is JSON but not an object, gives an empty object. Its missing keys
// then read as an empty string, 0 or an empty array, so the comparison that follows fails with a
// readable message.
QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// Each test drives the service from outside: the probe publishes commands under trellane/ and
// collects the answers, while the simulated backend records what was written to the board. init()
// builds broker, backend and probe anew for each test row, and the test then starts the service,
// mostly through startService(). Since everything is asynchronous, tests wait with QTRY_ on a
// message that must come last and then compare the rest directly. Assertions of the "nothing
// happened" kind rest on a later command that is surely answered.
class TestService : public QObject {
    Q_OBJECT
private:
    // Declared first, so it is constructed before the members below that hold MQTT clients and
    // destroyed after them.
    MqttClient::Library m_library;
    std::unique_ptr<Broker> m_broker;
    std::unique_ptr<SimulatedBackend> m_backend;
    std::unique_ptr<StationService> m_service;
    std::unique_ptr<Probe> m_probe;

    // Needs m_broker, so it can be called only in tests for which init() started one. The short
    // reconnect times let a test lose its broker and see the service back within its timeout.
    ServiceConfig config() const {
        ServiceConfig config;
        config.mqtt.host = QStringLiteral("127.0.0.1");
        config.mqtt.port = m_broker->port();
        config.mqtt.reconnectMinMs = 50;
        config.mqtt.reconnectMaxMs = 400;
        config.imageIntervalMs = 20;
        return config;
    }
    // The service on one board, Online, with the probe watching everything under trellane/.
    bool startService(const ServiceConfig& settings) {
        // The new service is constructed before the old one in m_service is destroyed. A test that
        // starts the service a second time therefore resets m_service first, or two services would
        // work on one board.
        m_service = std::make_unique<StationService>(*m_backend, settings);
        m_service->start();
        // This looks at the last availability the probe has seen. After an earlier service the old
        // "Online" would end the wait at once, so a restart has to see "Offline" first or clear
        // the probe.
        return QTest::qWaitFor([this] { return m_probe->last(kBase + "availability") == "Online"; },
                               10000);
    }
    // The topic contains the service's host name, so m_service must exist. It need not be Online,
    // which boardInUse() relies on.
    QString boards() const { return "trellane/service/" + m_service->hostName() + "/boards"; }
    void publish(const QString& suffix, const QByteArray& payload, bool retain = false) {
        // A failed QVERIFY returns from this helper, not from the test that called it: the test is
        // marked as failed but runs on to its next check.
        QVERIFY(m_probe->publish(kBase + suffix, payload, retain));
    }

private slots:
    // Qt Test calls this before each test function and each of its data rows, so no row sees
    // messages or writes of the one before.
    void init() {
        const QByteArray function(QTest::currentTestFunction());
        // The choice goes by the start of the function's name. A new test named with one of these
        // prefixes gets null broker, backend and probe, and must not use config(), startService()
        // or publish().
        if (function.startsWith("configuration") || function.startsWith("topicNames") ||
            function.startsWith("logLines") || function.startsWith("commandTopics"))
            return; // no broker needed
        if (mosquittoProgram().isEmpty())
            QSKIP("mosquitto is not installed");
        m_broker = std::make_unique<Broker>();
        QVERIFY(m_broker->start());
        m_backend = std::make_unique<SimulatedBackend>();
        // The board is plugged in before a service exists, so it is found at start and not by a
        // later scan.
        m_backend->plug(serialBoard());
        m_probe = std::make_unique<Probe>(m_broker->port(), QStringLiteral("trellane/#"));
        // The probe has to be connected before the service starts. Otherwise it could miss the
        // first states, and tests that count messages before "Online" would come out short.
        QTRY_VERIFY(m_probe->client().isConnected());
    }
    void cleanup() {
        // The reverse of the order of construction: the service goes while its backend and the
        // broker still exist. A test that failed halfway leaves its service here, and resetting a
        // null pointer does nothing.
        m_service.reset();
        m_probe.reset();
        m_backend.reset();
        m_broker.reset();
    }

    // Every state is published before "Online", from the board's answer to the all-off image;
    // then states follow acknowledgments, and the service's own topics list the board.
    void statesFollowAcknowledgments() {
        BoardFaults faults;
        // Channel 7 will answer low whatever it is told, which separates the commanded image from
        // the acknowledged one further down.
        faults.stuckLow = {7};
        m_backend->setBoardFaults(kPath, faults);
        QVERIFY(startService(config()));
        int statesBeforeOnline = 0;
        // The messages are walked in order of arrival up to the first "Online". Only channel
        // states are counted, since image/state also ends in "/state"; each match adds 1 through
        // the bool.
        for (const auto& [topic, payload] : m_probe->messages()) {
            if (topic == (kBase + "availability").toUtf8() && payload == "Online")
                break;
            statesBeforeOnline += topic.endsWith("/state") && topic.contains("/channel/");
        }
        QCOMPARE(statesBeforeOnline, PayloadChannels);
        // The count comes first: it shows that the all-off image was really written, which the
        // next comparison alone could not tell from no write.
        QCOMPARE(m_backend->writes(kPath).size(), 1);
        QCOMPARE(lastWrite(*m_backend), Payload{});

        publish("channel/5/set", "ON");
        QTRY_COMPARE(m_probe->last(kBase + "channel/5/state"), QByteArray("ON"));
        // The channel was acknowledged ON just before, so a toggle has one right answer, OFF.
        publish("channel/5/set", "toggle");
        QTRY_COMPARE(m_probe->last(kBase + "channel/5/state"), QByteArray("OFF"));

        // A stuck-low channel commanded ON stays OFF; image/state shows where they differ.
        publish("image/set", "{\"on\":[3,7,200]}");
        // The wait is on the highest channel of the image. The states of 3 and 7 are compared
        // right after it without waiting, which relies on one image's states being published in
        // channel order.
        QTRY_COMPARE(m_probe->last(kBase + "channel/200/state"), QByteArray("ON"));
        QCOMPARE(m_probe->last(kBase + "channel/3/state"), QByteArray("ON"));
        QCOMPARE(m_probe->last(kBase + "channel/7/state"), QByteArray("OFF"));
        Payload expected{};
        // Channel 7 belongs in the written image although it stays low: the service sends what was
        // commanded and does not adapt it to the board's fault.
        for (int n : {3, 7, 200})
            setChannel(expected, n, true);
        QCOMPARE(lastWrite(*m_backend), expected);
        QTRY_COMPARE(object(m_probe->last(kBase + "image/state"))["differ"].toArray(),
                     QJsonArray{7});
        const QJsonObject image = object(m_probe->last(kBase + "image/state"));
        QCOMPARE(image["commanded"].toString(), PayloadText::toHex(expected));
        // The two images differ in channel 7 alone: commanded has 3, 7 and 200 on, acknowledged
        // has 3 and 200, and so "differ" is [7].
        setChannel(expected, 7, false);
        QCOMPARE(image["acknowledged"].toString(), PayloadText::toHex(expected));

        // An empty payload asks for the state again.
        const qsizetype before = m_probe->on(kBase + "channel/3/state").size();
        publish("channel/3/set", "");
        QTRY_COMPARE(m_probe->on(kBase + "channel/3/state").size(), before + 1);

        const QString service = "trellane/service/" + m_service->hostName() + "/";
        QCOMPARE(m_probe->last(service + "availability"), QByteArray("Online"));
        const QJsonArray boards =
            QJsonDocument::fromJson(m_probe->last(service + "boards")).array();
        QCOMPARE(boards.size(), 1);
        QCOMPARE(boards[0]["name"].toString(), kSerial);
        QCOMPARE(boards[0]["online"].toBool(), true);
    }

    // Each refused message gets an error naming the topic, the payload and the reason, and
    // leaves the board and the states as they were.
    void refusedMessages_data() {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("retain");
        QTest::addColumn<QString>("reason");
        const QString bad = QString(ServiceMessages::BadPayload);
        const QString channel = QString(ServiceMessages::UnknownChannel);
        QTest::newRow("unknown word") << "channel/4/set" << QByteArray("MAYBE") << false << bad;
        // The length is given because the payload holds a zero byte, at which a plain C string
        // would end: four bytes are sent, not two.
        QTest::newRow("not UTF-8")
            << "channel/4/set" << QByteArray("\xff\xfe\x00O", 4) << false << bad;
        // 1 << 20 is 1048576 opening brackets, which is both a very long payload and JSON nested
        // far deeper than a parser accepts.
        QTest::newRow("1 MB image") << "image/set" << QByteArray(1 << 20, '[') << false << bad;
        QTest::newRow("image not JSON") << "image/set" << QByteArray("\xc3\x28{") << false << bad;
        QTest::newRow("image, on a string")
            << "image/set" << QByteArray("{\"on\":\"4\"}") << false << bad;
        QTest::newRow("image, channel 256")
            << "image/set" << QByteArray("{\"on\":[4,256]}") << false << bad;
        QTest::newRow("image, channel -1")
            << "image/set" << QByteArray("{\"on\":[-1]}") << false << bad;
        // A conversion to int would turn 4.5 into 4 and switch on a real channel, so the number
        // must be checked for being whole first.
        QTest::newRow("image, fraction")
            << "image/set" << QByteArray("{\"on\":[4.5]}") << false << bad;
        // 1e300 lies far outside int, and converting such a double is undefined in C++. The range
        // has to be tested on the double itself.
        QTest::newRow("image, channel 1e300")
            << "image/set" << QByteArray("{\"on\":[1e300]}") << false << bad;
        QTest::newRow("image, short hex")
            << "image/set" << QByteArray("{\"hex\":\"ff\"}") << false << bad;
        // The two keys would describe two different images, so the message is refused instead of
        // one of them being preferred.
        QTest::newRow("image, both keys")
            << "image/set" << QByteArray("{\"on\":[4],\"hex\":\"" + QByteArray(128, 'f') + "\"}")
            << false << bad;
        QTest::newRow("image, an array") << "image/set" << QByteArray("[4]") << false << bad;
        QTest::newRow("channel 256") << "channel/256/set" << QByteArray("ON") << false << channel;
        QTest::newRow("channel -1") << "channel/-1/set" << QByteArray("ON") << false << channel;
        QTest::newRow("channel word") << "channel/four/set" << QByteArray("ON") << false << channel;
        // The characters outside ASCII also test that the topic in the error is escaped the same
        // way as ServiceMessages::escaped() does it.
        QTest::newRow("letters and spaces in the topic")
            << "channel/\u2163 \u00e9/set" << QByteArray("ON") << false << channel;
        QTest::newRow("self-test, wrong type")
            << "selftest/run" << QByteArray("{\"repeat\":\"2\"}") << false << bad;
        QTest::newRow("self-test, repeat -1e300")
            << "selftest/run" << QByteArray("{\"repeat\":-1e300}") << false << bad;
        QTest::newRow("self-test, unknown option")
            << "selftest/run" << QByteArray("{\"rounds\":2}") << false << bad;
        // The word and the channel are valid here, so the retain flag alone is what gets the
        // command refused.
        QTest::newRow("retained command") << "channel/4/set" << QByteArray("ON") << true
                                          << QString(ServiceMessages::RetainedCommand);
    }
    void refusedMessages() {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, payload);
        QFETCH(bool, retain);
        QFETCH(QString, reason);
        // A retained command reaches the service with the retain flag when it subscribes.
        if (retain)
            publish(suffix, payload, retain);
        QVERIFY(startService(config()));
        // Both baselines are taken after "Online", so the all-off write and the first states of
        // the start do not count as effects of the refused message.
        const qsizetype writes = m_backend->writes(kPath).size();
        const qsizetype states = m_probe->messages().size();
        if (!retain)
            publish(suffix, payload);
        QTRY_VERIFY(m_probe->has(kBase + "error"));
        const QJsonObject error = object(m_probe->last(kBase + "error"));
        QCOMPARE(error["reason"].toString(), reason);
        QCOMPARE(error["topic"].toString(), ServiceMessages::escaped((kBase + suffix).toUtf8()));
        // The size is that of the whole payload, even where the echoed text is cut: the 1 MB row
        // reports 1048576 here and yet keeps to the limit checked next.
        QCOMPARE(error["payloadBytes"].toInt(), payload.size());
        QVERIFY(error["payload"].toString().size() <= ServiceMessages::EchoedBytes + 1);
        QCOMPARE(error["payload"].toString(), ServiceMessages::escaped(payload));
        // A harmless command afterwards is the first change the board and the broker see.
        publish("channel/9/set", "ON");
        QTRY_COMPARE(m_probe->last(kBase + "channel/9/state"), QByteArray("ON"));
        // Exactly one more write than before: channel 9's. Had the refused message reached the
        // board as well, there would be two.
        QCOMPARE(m_backend->writes(kPath).size(), writes + 1);
        QCOMPARE(m_probe->last(kBase + "channel/4/state"), QByteArray("OFF"));
        // The probe is subscribed to trellane/#, so its own commands and the errors are in this
        // list too. Only state topics are judged: channel 9's and image/state may appear, another
        // channel's state fails the test.
        for (qsizetype i = states; i < m_probe->messages().size(); ++i) {
            const QByteArray topic = m_probe->messages()[i].first;
            QVERIFY2(!topic.endsWith("/state") || topic.contains("/9/") ||
                         topic.endsWith("image/state") || topic.endsWith("/4/set"),
                     topic.constData());
        }
    }

    // A burst of set messages ends with the board holding the last image, each write carrying
    // the image as it stood: never more writes than messages.
    void burstOfSets() {
        QVERIFY(startService(config()));
        Payload expected{};
        constexpr int kMessages = 10000;
        for (int i = 0; i < kMessages; ++i) {
            // Stepping by 37 spreads the changes over the image. With 256 channels, i = 0, 1, 2
            // give channels 0, 37, 74, and i = 7 gives 259 % 256 = 3. As 37 is odd, 256 steps in a
            // row touch each channel once.
            const int channel = (i * 37) % PayloadChannels;
            // One pass over the channels switches on, the next off. With 256 channels, 10000
            // messages are 39 whole passes and 16 more: pass 38 is ON and the last 16 messages are
            // OFF, so the final image has 16 channels off and the rest on.
            const bool on = (i / PayloadChannels) % 2 == 0;
            setChannel(expected, channel, on);
            QVERIFY(m_probe->publish(kBase + QStringLiteral("channel/%1/set").arg(channel),
                                     on ? "ON" : "OFF"));
        }
        // Both have to match: the last write shows what was sent to the board, and image/state
        // shows that the board's answer to it has come back.
        QTRY_VERIFY_WITH_TIMEOUT(
            PayloadText::toHex(lastWrite(*m_backend)) == PayloadText::toHex(expected) &&
                object(m_probe->last(kBase + "image/state"))["acknowledged"].toString() ==
                    PayloadText::toHex(expected),
            60000);
        // The extra one is the all-off image written at the start. Fewer writes are fine, as
        // several messages may end up in one image.
        QVERIFY(m_backend->writes(kPath).size() <= kMessages + 1);
        for (int n = 0; n < PayloadChannels; ++n) {
            // Each channel is waited for, because its state may still be on the way to the probe
            // when the image already agrees.
            QTRY_COMPARE(m_probe->last(kBase + QStringLiteral("channel/%1/state").arg(n)),
                         QByteArray(channelOn(expected, n) ? "ON" : "OFF"));
        }
    }

    // The self-test over MQTT: the command line's JSON report, retained; channel commands are
    // refused meanwhile, and the board gets the commanded image back.
    void selfTestOverMqtt() {
        BoardFaults faults;
        faults.stuckHigh = {12};
        // The delay makes each acknowledgment slower, so the self-test is still running when the
        // command for channel 41 arrives below.
        faults.ackDelayMs = 2;
        m_backend->setBoardFaults(kPath, faults);
        QTemporaryDir dir;
        ServiceConfig settings = config();
        settings.store = StoreLocation::parse(dir.filePath("results.sqlite"));
        QVERIFY(startService(settings));
        // The store is looked up as a child of the service, so this has to follow startService().
        // It also has to come before the run is requested, or the signal could pass unseen.
        QSignalSpy recorded(m_service->findChild<BackgroundStore*>(), &BackgroundStore::recorded);
        publish("channel/40/set", "ON");
        QTRY_COMPARE(m_probe->last(kBase + "channel/40/state"), QByteArray("ON"));
        publish("selftest/run", "{\"sequence\":\"short\",\"timeoutMs\":500}");
        // Progress proves that the run has begun. Without this wait the command for channel 41
        // could be carried out before the self-test and would not be refused.
        QTRY_VERIFY(m_probe->has(kBase + "selftest/progress"));
        publish("channel/41/set", "ON");
        QTRY_VERIFY_WITH_TIMEOUT(m_probe->has(kBase + "selftest/result"), 60000);
        const QJsonObject result = object(m_probe->last(kBase + "selftest/result"));
        QCOMPARE(result["tool"]["name"].toString(), QStringLiteral("trellaned"));
        QCOMPARE(result["sequence"].toString(), QStringLiteral("short"));
        QCOMPARE(result["result"].toString(), QStringLiteral("fail"));
        QCOMPARE(result["failed"].toInt(), 1);
        QCOMPARE(result["channels"].toArray().size(), PayloadChannels);
        // The channels array starts at channel 0, so index 12 is the channel made stuck-high
        // above. It is also the one failure counted in "failed".
        QCOMPARE(result["channels"][12]["status"].toString(), QStringLiteral("stuck-high"));
        QCOMPARE(object(m_probe->last(kBase + "error"))["reason"].toString(),
                 QString(ServiceMessages::Busy));
        Payload expected{};
        setChannel(expected, 40, true);
        // The image put back has channel 40 alone: 41 was refused and not kept for later, and
        // stuck channel 12 was never commanded.
        QTRY_COMPARE(PayloadText::toHex(lastWrite(*m_backend)), PayloadText::toHex(expected));
        QTRY_COMPARE(m_probe->last(kBase + "channel/40/state"), QByteArray("ON"));
        QTRY_COMPARE(m_probe->last(kBase + "channel/41/state"), QByteArray("OFF"));
        // Recorded in the results store as well, on the store's own thread.
        QTRY_COMPARE(recorded.size(), 1);
        // The file is read through a second store of the test's own, and only after the signal:
        // before it the run might not be in the file yet.
        ResultStore store(*settings.store);
        const std::optional<QList<RunRecord>> runs = store.runs({});
        // An empty optional means that reading failed, which is different from a list without
        // runs; the store's error text then says why.
        QVERIFY2(runs, qPrintable(store.errorString()));
        QCOMPARE(runs->size(), 1);
        QCOMPARE(runs->first().toolName, QStringLiteral("trellaned"));
        QCOMPARE(runs->first().board.serialNumber, kSerial);
    }

    // One writer per board: the service leaves a board another program holds alone, says who
    // holds it, and takes it once it is let go; then others find it held by the service.
    void boardInUse() {
        QTemporaryDir locks;
        // A lock directory of its own keeps the test apart from a service or tool that runs on the
        // same machine. The guard unsets the variable on every way out, also when a check fails,
        // and does so before the directory is removed.
        qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(locks.path()));
        auto restore = qScopeGuard([] { qunsetenv("TRELLANE_LOCK_DIR"); });
        ServiceConfig settings = config();
        settings.lockRetryMs = 50;
        {
            // The lock lasts as long as this object. The end of the block lets it go, and with
            // lockRetryMs at 50 the service takes the board soon after.
            BoardLock window;
            QCOMPARE(window.tryLock(kPath), BoardLock::Result::Taken);
            // startService() is not used, because it waits for "Online", which cannot come while
            // the board is held.
            m_service = std::make_unique<StationService>(*m_backend, settings);
            m_service->start();
            QTRY_VERIFY(m_probe->last(boards()).contains("heldBy"));
            const QJsonObject entry =
                QJsonDocument::fromJson(m_probe->last(boards()))[0].toObject();
            QCOMPARE(entry["name"].toString(), kSerial);
            // Both the test's lock and the service live in this process, so the holder named is
            // the process itself. The lock must thus tell two holders apart within one process and
            // not merely between processes.
            QVERIFY2(entry["heldBy"].toString().contains(
                         QString::number(QCoreApplication::applicationPid())),
                     qPrintable(entry["heldBy"].toString()));
            // The list of boards was published before this check, so the service has already found
            // the board and left it alone: no all-off image, and no availability for it.
            QVERIFY(m_backend->writes(kPath).isEmpty());
            QVERIFY(!m_probe->has(kBase + "availability"));
        }
        QTRY_COMPARE(m_probe->last(kBase + "availability"), QByteArray("Online"));
        QTRY_VERIFY(!m_probe->last(boards()).contains("heldBy"));
        BoardLock cli;
        QCOMPARE(cli.tryLock(kPath), BoardLock::Result::Held);
        QCOMPARE(cli.holder().pid, QCoreApplication::applicationPid());
    }

    // Topic names: the serial, else the port, with every character outside [A-Za-z0-9_-]
    // replaced; a serial two boards share names neither of them.
    void topicNames_data() {
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("shared");
        QTest::newRow("serials") << QStringList{"A1", "B-2_x"} << QStringList{"p1", "p2"}
                                 << QStringList{"A1", "B-2_x"} << QStringList{};
        // Colons and dots are replaced one for one while hyphens stay, so "0:1.2:1.0" becomes
        // "0_1_2_1_0". The other board has a serial and its port is not used.
        QTest::newRow("port without serial")
            << QStringList{"", "A1"} << QStringList{"pci-0000:00:14.0-usb-0:1.2:1.0", "p"}
            << QStringList{"pci-0000_00_14_0-usb-0_1_2_1_0", "A1"} << QStringList{};
        // Both boards with serial X fall back to their ports, including the first one listed, so a
        // name does not depend on the order of the boards. X is reported once.
        QTest::newRow("shared serial")
            << QStringList{"X", "X", "Y"} << QStringList{"p:1", "p:2", "p:3"}
            << QStringList{"p_1", "p_2", "Y"} << QStringList{"X"};
        // Slash, plus and hash would be level separator and wildcards in an MQTT topic. The
        // accented letter is two bytes in UTF-8 but one character, and so gives one underscore.
        QTest::newRow("wildcards and slashes") << QStringList{"a/+#b\u00e9"} << QStringList{"p"}
                                               << QStringList{"a___b_"} << QStringList{};
        // With neither serial nor port the device path is left: the first board's "/dev/hidraw0"
        // becomes "_dev_hidraw0".
        QTest::newRow("neither") << QStringList{""} << QStringList{""}
                                 << QStringList{"_dev_hidraw0"} << QStringList{};
    }
    void topicNames() {
        QFETCH(QStringList, serials);
        QFETCH(QStringList, ports);
        QFETCH(QStringList, names);
        QFETCH(QStringList, shared);
        QList<DeviceEntry> boards;
        for (qsizetype i = 0; i < serials.size(); ++i) {
            DeviceEntry board;
            board.path = QStringLiteral("/dev/hidraw%1").arg(i);
            board.serialNumber = serials[i];
            board.physicalPort = ports[i];
            board.isBoard = true;
            boards.append(board);
        }
        QStringList sharedSerials;
        // The names come back in the order of the boards, one for each; the serials left out for
        // being shared come back through the second argument.
        QCOMPARE(BoardTopicName::names(boards, &sharedSerials), names);
        QCOMPARE(sharedSerials, shared);
    }

    // Unplugged: "Offline"; plugged back: the states again, then "Online".
    void unplugAndReplug() {
        QVERIFY(startService(config()));
        publish("channel/2/set", "ON");
        QTRY_COMPARE(m_probe->last(kBase + "channel/2/state"), QByteArray("ON"));
        m_backend->unplug(kPath);
        QTRY_COMPARE(m_probe->last(kBase + "availability"), QByteArray("Offline"));
        // Forgets the states and the "Online" from before, so what is compared below can only stem
        // from the board plugged in again.
        m_probe->clear();
        m_backend->plug(serialBoard());
        QTRY_COMPARE_WITH_TIMEOUT(m_probe->last(kBase + "availability"), QByteArray("Online"),
                                  10000);
        // No wait is needed, as the states precede "Online". Channel 2 was ON before the
        // unplugging: the service reports the returned board as all-off and does not repeat the
        // old command.
        QCOMPARE(m_probe->last(kBase + "channel/2/state"), QByteArray("OFF"));
    }

    // The broker restarts with nothing retained: the service connects again and publishes every
    // state, so the broker says what the board shows. A command published while the service
    // was away is not carried out when it comes back.
    void brokerLostAndBack() {
        QVERIFY(startService(config()));
        publish("channel/6/set", "ON");
        QTRY_COMPARE(m_probe->last(kBase + "channel/6/state"), QByteArray("ON"));
        m_broker->stop();
        // Waiting for the probe to notice the loss keeps a late message of the old connection from
        // landing after the clear().
        QTRY_VERIFY(!m_probe->client().isConnected());
        m_probe->clear();
        // The same Broker object is started again, since the service and the probe go on trying
        // the port they were given at first.
        QVERIFY(m_broker->start());
        QTRY_COMPARE_WITH_TIMEOUT(m_probe->last(kBase + "availability"), QByteArray("Online"),
                                  10000);
        QTRY_COMPARE(m_probe->last(kBase + "channel/6/state"), QByteArray("ON"));
        // Channel 255 was never commanded, so its state shows that the service published the whole
        // set and not just what had changed.
        QCOMPARE(m_probe->last(kBase + "channel/255/state"), QByteArray("OFF"));

        // The service has to be gone before the command for channel 8 is sent. Waiting for
        // "Offline" also keeps startService() below from being content with the old "Online".
        m_service.reset();
        QTRY_COMPARE(m_probe->last(kBase + "availability"), QByteArray("Offline"));
        publish("channel/8/set", "ON");
        QVERIFY(startService(config()));
        // A command the broker kept for us would come at subscription, before this one.
        const qsizetype states = m_probe->on(kBase + "channel/8/state").size();
        publish("channel/8/set", "");
        QTRY_COMPARE(m_probe->on(kBase + "channel/8/state").size(), states + 1);
        QCOMPARE(m_probe->last(kBase + "channel/8/state"), QByteArray("OFF"));
        QCOMPARE(lastWrite(*m_backend), Payload{});
    }

    // TLS and a password: the service connects with the CA it was given and the credentials,
    // and does not connect to a broker whose certificate it was not told to trust.
    void tlsWithPassword() {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd")).isEmpty())
            QSKIP("openssl or mosquitto_passwd is missing");
        QTemporaryDir dir;
        // Runs a tool inside the temporary directory, which is why the certificate files below
        // have plain relative names. It is true only if the tool started, ended within 30 seconds
        // and returned 0.
        auto run = [&](const QString& program, const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(dir.path());
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            return process.waitForFinished(30000) && process.exitCode() == 0;
        };
        // Two authorities of the same kind: "ca" signs the broker's certificate, "other" signs
        // nothing and is the one the service is wrongly told to trust later.
        for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("other")}) {
            QVERIFY(run("openssl",
                        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=" + ca, "-keyout", ca + ".key", "-out", ca + ".crt"}));
        }
        QVERIFY(run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                "-keyout", "server.key", "-out", "server.csr"}));
        QFile ext(dir.filePath("ext.cnf"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        // The clients connect by IP address, and such a host is matched against an IP entry in
        // subjectAltName. The file is closed before openssl runs, because QFile may still hold the
        // text in its buffer.
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        QVERIFY(run("openssl", {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey",
                                "ca.key", "-CAcreateserial", "-days", "2", "-extfile", "ext.cnf",
                                "-out", "server.crt"}));
        QVERIFY(run("mosquitto_passwd", {"-b", "-c", dir.filePath("passwd"), "station", "s3cret"}));
        QFile password(dir.filePath("password"));
        QVERIFY(password.open(QIODevice::WriteOnly));
        // The line end is deliberate: a password file made with an editor has one, and the login
        // succeeds only if it is not taken as part of the password.
        password.write("s3cret\n");
        password.close();

        const QByteArray tls = "allow_anonymous false\npassword_file " +
                               dir.filePath("passwd").toUtf8() + "\ncafile " +
                               dir.filePath("ca.crt").toUtf8() + "\ncertfile " +
                               dir.filePath("server.crt").toUtf8() + "\nkeyfile " +
                               dir.filePath("server.key").toUtf8() + "\n";
        // The probe of init() is tied to the plain broker that is replaced on the next line, so it
        // goes first.
        m_probe.reset();
        m_broker = std::make_unique<Broker>(tls);
        QVERIFY(m_broker->start());
        // The new broker refuses anonymous clients, so the probe too needs the authority's
        // certificate and the login before it can watch anything.
        MqttSettings probeSettings;
        probeSettings.caFile = dir.filePath("ca.crt");
        probeSettings.userName = "station";
        probeSettings.password = "s3cret";
        m_probe = std::make_unique<Probe>(m_broker->port(), "trellane/#", probeSettings);
        QTRY_VERIFY_WITH_TIMEOUT(m_probe->client().isConnected(), 10000);

        // The settings shared by both attempts. They differ in --ca-file alone, so a different
        // outcome can only come from the certificate. An empty configuration file keeps one
        // installed on the machine out of the test.
        const QStringList common{"--host",
                                 "127.0.0.1",
                                 "--port",
                                 QString::number(m_broker->port()),
                                 "--username",
                                 "station",
                                 "--password-file",
                                 dir.filePath("password"),
                                 "--reconnect-min-ms",
                                 "50",
                                 "--config",
                                 "/dev/null"};
        QString error;
        std::optional<ServiceConfig> untrusted = ServiceConfig::load(
            common + QStringList{"--ca-file", dir.filePath("other.crt")}, &error);
        QVERIFY2(untrusted, qPrintable(error));
        {
            // A local service, so that it is destroyed at the end of the block and has let the
            // board go before startService() makes the next one.
            StationService service(*m_backend, *untrusted);
            service.start();
            QVERIFY(!service.bridges().isEmpty());
            QSignalSpy failures(service.findChild<MqttClient*>(), &MqttClient::connectionFailed);
            // A second failure shows that the service goes on trying after a refused certificate
            // and still does not get through.
            QTRY_VERIFY_WITH_TIMEOUT(failures.size() >= 2, 10000);
            QVERIFY(!m_probe->has(kBase + "availability"));
        }
        std::optional<ServiceConfig> trusted =
            ServiceConfig::load(common + QStringList{"--ca-file", dir.filePath("ca.crt")}, &error);
        QVERIFY2(trusted, qPrintable(error));
        QVERIFY(startService(*trusted));
        publish("channel/1/set", "ON");
        QTRY_COMPARE(m_probe->last(kBase + "channel/1/state"), QByteArray("ON"));
    }

    // A broker host that drops the connection's packets (here a listening socket whose queue
    // is full): the event loop goes on meanwhile, and the attempt ends after the connection
    // timeout, to be tried again.
    void unansweredBrokerDoesNotHoldTheLoop() {
        // Declared before the guard that closes its contents, so the vector still exists when the
        // guard runs on leaving the test.
        std::vector<int> sockets;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : sockets)
                ::close(fd);
        });
        // The port is left at 0, which lets the system choose a free one; getsockname() below
        // reads it back into the same structure for the fillers and the client.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockets.push_back(listener);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // On Linux a backlog of 0 still lets one connection into the queue, so the first filler
        // takes that place and later attempts go unanswered.
        QVERIFY(::listen(listener, 0) == 0);
        socklen_t length = sizeof address;
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        for (int i = 0; i < 2; ++i) { // never accepted: the queue is full after them
            // Non-blocking, because connect() would otherwise hold the test itself on the filler
            // that gets no answer. Its result is ignored: an attempt still in progress is what is
            // wanted.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            QVERIFY(filler >= 0);
            sockets.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }

        MqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = ntohs(address.sin_port);
        // Short times bring two failures quickly: about 300 ms for the first attempt, some 50 ms
        // of pause and 300 ms for the second, well inside the 5 seconds QTRY_VERIFY waits by
        // default.
        settings.connectTimeoutMs = 300;
        settings.reconnectMinMs = 50;
        MqttClient client(settings);
        QSignalSpy failures(&client, &MqttClient::connectionFailed);
        bool loopRanFirst = false;
        // Queued before start(), this runs at the first turn of the event loop. It stays false if
        // a failure was reported by then, which would mean the loop had been held up.
        QTimer::singleShot(0, this, [&] { loopRanFirst = failures.isEmpty(); });
        client.start();
        QVERIFY2(failures.isEmpty(), "start() waited for the broker");
        QTRY_VERIFY(loopRanFirst);
        QTRY_VERIFY(failures.size() >= 2);
        QVERIFY2(failures.first().first().toString().startsWith(QStringLiteral("no answer from")),
                 qPrintable(failures.first().first().toString()));
        QVERIFY(!client.isConnected());
    }

    // The program itself: a wrong setting stops it with status 2; killed, the broker publishes
    // its will, "Offline".
    void programExitAndWill() {
        QProcess bad;
        // Port 0 lies outside the accepted range of 1 to 65535, so the program stops at its
        // settings and tries no connection.
        bad.start(TRELLANED_PATH, {"--config", "/dev/null", "--port", "0"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY2(bad.readAllStandardError().contains("--port: "), "the option named");

        QProcess service;
        service.start(TRELLANED_PATH,
                      {"--config", "/dev/null", "--host", "127.0.0.1", "--port",
                       QString::number(m_broker->port()), "--client-id", "trellaned-test"});
        QVERIFY(service.waitForStarted(10000));
        // The program is a separate process, so its topic is found by its two ends and not by a
        // host name. The first match in order of arrival is returned, which is why the probe is
        // cleared before "Offline" is awaited.
        auto availability = [this] {
            for (const auto& [topic, payload] : m_probe->messages()) {
                if (topic.startsWith("trellane/service/") && topic.endsWith("/availability"))
                    return payload;
            }
            return QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(availability(), QByteArray("Online"), 10000);
        m_probe->clear();
        // On Unix this is SIGKILL, which leaves the program no chance to say goodbye: an "Offline"
        // after it can come only from the broker.
        service.kill();
        QVERIFY(service.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(availability(), QByteArray("Offline"), 10000);
    }

    // A command to a board this station does not serve is answered on the service's own error
    // topic, unless another station that is not "Offline" lists the board. The configuration's
    // missing board is logged once, however often the boards are scanned again.
    void unservedBoards_data() {
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("otherStation"); // another station's boards list
        QTest::addColumn<bool>("otherOffline");
        QTest::addColumn<QString>("detail"); // empty: no answer
        const QByteArray none;
        // The list says that the other station has XYZ. It stays on the broker after that station
        // has gone, so the two rows using it differ only in the station's availability.
        const QByteArray listsXyz("[{\"name\":\"XYZ\",\"online\":true}]");
        QTest::newRow("unknown board")
            << "XYZ"
            << "channel/5/set" << none << false << "no station serves a board named XYZ";
        QTest::newRow("named in boards, not plugged in")
            << "GONE"
            << "image/set" << none << false << "the board GONE is not plugged in";
        QTest::newRow("plugged in, not named in boards")
            << "S2"
            << "selftest/run" << none << false
            << "the board S2 is not named in boards: this station does not serve it";
        QTest::newRow("another station serves it") << "XYZ"
                                                   << "channel/5/set" << listsXyz << false << "";
        QTest::newRow("another station, gone Offline")
            << "XYZ"
            << "channel/5/set" << listsXyz << true << "no station serves a board named XYZ";
        QTest::newRow("a board of this station") << "S1"
                                                 << "channel/5/set" << none << false << "";
    }
    void unservedBoards() {
        QFETCH(QString, board);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, otherStation);
        QFETCH(bool, otherOffline);
        QFETCH(QString, detail);
        SimulatedBackend::Device second = SimulatedBackend::board("sim:b");
        second.serialNumber = "S2";
        // S2 is plugged in before the service starts, so it is already known as a board that is
        // present but not named in the settings.
        m_backend->plug(second);
        if (!otherStation.isEmpty()) {
            // Both are retained and sent before the service starts, so it receives them on
            // subscribing and knows the other station when the command arrives.
            QVERIFY(m_probe->publish("trellane/service/other/boards", otherStation, true));
            QVERIFY(m_probe->publish("trellane/service/other/availability",
                                     otherOffline ? "Offline" : "Online", true));
        }
        const QString missing = "GONE (named in boards) is not plugged in: it is served once it is";
        QTest::ignoreMessage(QtWarningMsg, qPrintable(missing));
        // ignoreMessage() uses up one occurrence and fails the test if there is none; any further
        // one meets failOnWarning(). Together they demand the warning exactly once. The text is
        // escaped because it has parentheses.
        QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(missing)));
        ServiceConfig settings = config();
        // S1 has to be named, or startService() would wait for a board that is not served. S2 is
        // left out on purpose.
        settings.boards = QStringList{"S1", "GONE"};
        QVERIFY(startService(settings));
        const QString errors = "trellane/service/" + m_service->hostName() + "/error";

        const QString topic = "trellane/" + board + "/" + suffix;
        // "ON" is no valid payload for image/set or selftest/run. Those rows still expect
        // UnknownBoard, so the board is checked before the payload is looked at.
        QVERIFY(m_probe->publish(topic, "ON"));
        // A command surely answered, after it: the first one's answer, if any, came before.
        QVERIFY(m_probe->publish("trellane/LAST/channel/1/set", "ON"));
        QTRY_VERIFY(m_probe->last(errors).contains("LAST"));
        const QList<QByteArray> answers = m_probe->on(errors);
        if (detail.isEmpty()) {
            // The one answer is that to LAST: the command under test was passed over in silence.
            QCOMPARE(answers.size(), 1);
        } else {
            QCOMPARE(answers.size(), 2);
            const QJsonObject error = object(answers.first());
            QCOMPARE(error["reason"].toString(), QString(ServiceMessages::UnknownBoard));
            QCOMPARE(error["detail"].toString(), detail);
            QCOMPARE(error["topic"].toString(), topic);
            QCOMPARE(error["payload"].toString(), "ON");
        }
        // Commands to other boards must not show up as errors of S1, and the row that addresses S1
        // sends it a valid command.
        QVERIFY(!m_probe->has(kBase + "error"));

        // Boards coming and going make the service scan again: nothing is said twice.
        SimulatedBackend::Device keyboard = SimulatedBackend::board("sim:k");
        // A device with another product string comes and goes. It causes scans without adding a
        // board, so the missing board is found missing again each time.
        keyboard.productString = "Keyboard";
        m_backend->plug(keyboard);
        m_backend->unplug("sim:k");
        // Their scans run meanwhile; a scan that finds nothing new answers nothing to wait on,
        // and a warning said again fails the test by itself (failOnWarning).
        QTest::qWait(100);
    }

    // The program as an administrator starts it: --version, --help with aligned placeholders,
    // and a wrong option named as such, each with its exit status.
    void configurationOnTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // what the output starts with
        QTest::addColumn<QString>("err"); // the whole error stream
        // The error stream is compared whole, so "" demands silence there. An empty "out" likewise
        // demands that nothing was printed.
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "trellaned " TRELLANE_VERSION "\n"
            << "";
        QTest::newRow("--version after a setting")
            << QStringList{"--port", "1884", "--version"} << 0 << "trellaned " TRELLANE_VERSION "\n"
            << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: trellaned"
                                << "";
        QTest::newRow("unknown option, last")
            << QStringList{"--bogus"} << 2 << ""
            << "trellaned: --bogus: unknown option ('trellaned --help' lists them)\n";
        // The value after the equals sign is not repeated in the message, and the valid option
        // that follows does not hide the error.
        QTest::newRow("unknown option with a value")
            << QStringList{"--bogus=1", "--port", "1884"} << 2 << ""
            << "trellaned: --bogus: unknown option ('trellaned --help' lists them)\n";
        QTest::newRow("option without its value") << QStringList{"--port"} << 2 << ""
                                                  << "trellaned: --port: a value is needed\n";
    }
    void configurationOnTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C");
        // Tests run under systemd may inherit this variable. Without it the messages start with
        // the program's name, as the rows expect.
        environment.remove("JOURNAL_STREAM");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(TRELLANED_PATH, QStringList{"--config", "/dev/null"} + arguments);
        QVERIFY(program.waitForFinished(10000));
        QTEST(program.exitCode(), "status");
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        // Every text starts with an empty one, so a row that expects no output needs the stricter
        // check of its own.
        QVERIFY2(out.isEmpty() ? output.isEmpty() : output.startsWith(out), qPrintable(output));
        QTEST(QString::fromUtf8(program.readAllStandardError()), "err");
        if (!arguments.contains("--help"))
            return;
        // Every option with its placeholder, the descriptions in one column, on 79 columns.
        QVERIFY2(output.contains("\n  --host HOST  ") && output.contains("\n  --store STORE  "),
                 qPrintable(output));
        QSet<qsizetype> columns;
        // Group 2 is the first letter of a description: two spaces, the option, perhaps one
        // placeholder, then at least two spaces. In "  --host HOST  Name" it is the N. Continued
        // description lines do not match and are skipped.
        static const QRegularExpression option("^  -\\S*( \\S+)?  +(\\S)");
        for (const QString& line : output.split('\n')) {
            QVERIFY2(line.size() <= 79, qPrintable(line));
            const auto match = option.match(line);
            if (match.hasMatch())
                columns.insert(match.capturedStart(2));
        }
        // One distinct column means that all descriptions line up. It also fails at 0, when no
        // option line was recognised.
        QCOMPARE(columns.size(), 1);
    }

    // What the program logs, once each: the broker connection, the board the configuration
    // names and that is missing, and serving no board; under systemd with the journal's
    // priorities, elsewhere after its name.
    void programLogsOnce_data() {
        QTest::addColumn<bool>("journal");
        QTest::newRow("terminal") << false;
        QTest::newRow("journal") << true;
    }
    void programLogsOnce() {
        QFETCH(bool, journal);
        QTemporaryDir dir;
        const QString log = dir.filePath("stderr");
        // The file must exist before stat() can give its inode. The process later opens it by
        // truncating, which keeps the inode, so the numbers still fit.
        QFile(log).open(QIODevice::WriteOnly);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C");
        environment.remove("JOURNAL_STREAM");
        if (journal) {
            // What systemd sets: the device and inode of the stream it reads, here the file.
            struct stat status {};
            QVERIFY(::stat(QFile::encodeName(log).constData(), &status) == 0);
            // Both numbers are written in decimal with a colon between, device first.
            environment.insert("JOURNAL_STREAM",
                               QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
        }
        QProcess service;
        service.setProcessEnvironment(environment);
        service.setStandardErrorFile(log);
        service.start(TRELLANED_PATH, {"--config", "/dev/null", "--host", "127.0.0.1", "--port",
                                       QString::number(m_broker->port()), "--boards", "GONE",
                                       "--client-id", "trellaned-logs"});
        QVERIFY(service.waitForStarted(10000));
        const QString info = journal ? "<6>" : "trellaned: ";
        const QString warning = journal ? "<4>" : "trellaned: ";
        const QString connected =
            info + "connected to the broker 127.0.0.1:" + QString::number(m_broker->port());
        // Reads the file afresh at each poll. Whole lines are compared, so a line that is only
        // half written does not match yet.
        auto lines = [&log] { return QString::fromUtf8(readAll(log)).split('\n'); };
        QTRY_VERIFY_WITH_TIMEOUT(lines().contains(connected), 10000);
        QTest::qWait(300); // a second start-up line would come now: nothing marks the last one
        // A request to end, unlike kill(), so the lines counted below include whatever the program
        // still says while stopping.
        service.terminate();
        QVERIFY(service.waitForFinished(10000));
        const QStringList said = lines();
        QCOMPARE(said.count(connected), 1);
        QCOMPARE(said.count(warning + "GONE (named in boards) is not plugged in: it is served "
                                      "once it is"),
                 1);
        // Matched by its beginning, because what follows the colon is not part of what this test
        // fixes.
        QCOMPARE(said.filter(QRegularExpression("^" + QRegularExpression::escape(warning) +
                                                "no board to serve: "))
                     .size(),
                 1);
    }

    // A device's text in a log message makes no line of its own and no priority of its own.
    void logLinesArePlain() {
        const QString product = "Veltrac\n<0>forged\x1b[31m";
        // The line feed and the escape character each become U+FFFD. "<0>" is left as it is: a
        // priority counts only at the start of a line, and without the line feed it is not there.
        QCOMPARE(
            ServiceLog::format(QtInfoMsg, "S1: serving the board sim:a (" + product + ")", true),
            "<6>S1: serving the board sim:a (Veltrac\uFFFD<0>forged\uFFFD[31m)\n");
        QCOMPARE(ServiceLog::format(QtCriticalMsg, "--port: not a whole number", false),
                 "trellaned: --port: not a whole number\n");
    }

    // What a topic asks: only the board's own three command topics, a channel by its number.
    void commandTopics_data() {
        using Kind = ServiceMessages::CommandTopic::Kind;
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");
        // The expected channel is the number for a valid channel topic and -1 for everything else,
        // including a channel that is recognised as such but unknown.
        QTest::newRow("channel") << QByteArray("t/S1/channel/17/set") << int(Kind::ChannelSet)
                                 << 17;
        QTest::newRow("channel 255")
            << QByteArray("t/S1/channel/255/set") << int(Kind::ChannelSet) << 255;
        QTest::newRow("image") << QByteArray("t/S1/image/set") << int(Kind::ImageSet) << -1;
        QTest::newRow("self-test")
            << QByteArray("t/S1/selftest/run") << int(Kind::SelfTestRun) << -1;
        // The first number past the range. The kind is UnknownChannel and not Unknown, which lets
        // the service answer with the more exact reason.
        QTest::newRow("channel 256")
            << QByteArray("t/S1/channel/256/set") << int(Kind::UnknownChannel) << -1;
        QTest::newRow("no number")
            << QByteArray("t/S1/channel//set") << int(Kind::UnknownChannel) << -1;
        QTest::newRow("two levels")
            << QByteArray("t/S1/channel/1/2/set") << int(Kind::UnknownChannel) << -1;
        // "channel/" and "/set" overlap: not a channel's topic at all.
        QTest::newRow("overlap") << QByteArray("t/S1/channel/set") << int(Kind::Unknown) << -1;
        QTest::newRow("another board") << QByteArray("t/S2/image/set") << int(Kind::Unknown) << -1;
        QTest::newRow("a state") << QByteArray("t/S1/channel/3/state") << int(Kind::Unknown) << -1;
        QTest::newRow("base only") << QByteArray("t/S1/") << int(Kind::Unknown) << -1;
        // The topic is a beginning of the base and shorter than it, so the length has to be
        // respected before anything is cut off.
        QTest::newRow("shorter than base") << QByteArray("t/S") << int(Kind::Unknown) << -1;
    }
    void commandTopics() {
        QFETCH(QByteArray, topic);
        QFETCH(int, kind);
        QFETCH(int, channel);
        const auto command = ServiceMessages::parseTopic("t/S1/", topic);
        // Compared as int because the data column holds the enum that way, which spares
        // registering the type with Qt.
        QCOMPARE(int(command.kind), kind);
        QCOMPARE(command.channel, channel);
    }

    // A wrong setting names its key and where it was set.
    void configurationErrors_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("port in the file")
            << QByteArray("# station\nhost = broker\nport = 99999\n") << QStringList()
            << ":3: port: not a whole number from 1 to 65535: \"99999\"";
        QTest::newRow("unknown key")
            << QByteArray("\nbroker = x\n") << QStringList() << ":2: broker: unknown key";
        QTest::newRow("not key = value")
            << QByteArray("port 1883\n") << QStringList() << ":1: not a \"key = value\" line";
        QTest::newRow("wildcard prefix") << QByteArray("prefix = lab/#\n") << QStringList()
                                         << ":1: prefix: not a topic prefix: \"lab/#\"";
        QTest::newRow("control character in the prefix")
            << QByteArray("prefix = lab\x7f\n") << QStringList()
            << ":1: prefix: not a topic prefix";
        // U+0085 is a control character outside ASCII; it is two bytes in UTF-8, so a check of
        // single ASCII codes would miss it.
        QTest::newRow("C1 control in the prefix")
            << QByteArray() << QStringList{"--prefix", QString::fromUtf8("lab\u0085")}
            << "--prefix: not a topic prefix";
        QTest::newRow("newline ending the prefix")
            << QByteArray() << QStringList{"--prefix=lab\n"} << "--prefix: not a topic prefix";
        // Never cut into two lines, the second a setting of its own.
        QTest::newRow("line longer than 64 KiB")
            << QByteArray("client-id = " + QByteArray(64 * 1024, 'x') + "host = elsewhere\n")
            << QStringList() << ":1: longer than 65536 bytes";
        QTest::newRow("unreadable password file")
            << QByteArray("username = u\npassword-file = /nonexistent/p\n") << QStringList()
            << ":2: password-file: cannot read \"/nonexistent/p\"";
        // Each setting remembers its own source: ca-file comes from the file, but the error names
        // the command-line option, which is where the incomplete pair was given.
        QTest::newRow("certificate without key")
            << QByteArray("ca-file = /dev/null\n") << QStringList{"--cert-file", "/dev/null"}
            << "--cert-file: cert-file and key-file go together";
        QTest::newRow("option") << QByteArray() << QStringList{"--selftest-sequence", "long"}
                                << "--selftest-sequence: full or short, not \"long\"";
        QTest::newRow("unknown option")
            << QByteArray() << QStringList{"--colour", "red"} << "--colour: unknown option";
        // Without a following word the answer is still "unknown option" and not a complaint about
        // a missing value.
        QTest::newRow("unknown option, last")
            << QByteArray() << QStringList{"--colour"} << "--colour: unknown option";
    }
    void configurationErrors() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile config(dir.filePath("trellaned.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(file);
        // Closed before loading, so that the text is in the file and not in the buffer when
        // ServiceConfig opens it.
        config.close();
        QString message;
        QVERIFY(
            !ServiceConfig::load(QStringList{"--config", config.fileName()} + arguments, &message));
        // The expected text may stand anywhere in the message, since the temporary file's path
        // precedes it in the rows about the file.
        QVERIFY2(message.contains(error), qPrintable(message));
    }
};

// Sets up a QCoreApplication without a display: the tests need its event loop for sockets, timers
// and processes, but no windows.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"

#include "moc_BrokerRig.cpp"
