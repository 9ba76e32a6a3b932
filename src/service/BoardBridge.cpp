// SPDX-License-Identifier: MIT
#include "BoardBridge.h"

#include "BackgroundStore.h"
#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "MqttClient.h"
#include "SelfTest.h"
#include "SelfTestReport.h"
#include "ServiceMessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTimer>

namespace {
// Turns MQTT commands for one board into images written to it, and the board's acknowledgments
// into states published back. A command edits m_commanded, a zero-delay timer writes it, and
// onAcknowledged() compares the board's answer in m_acknowledged with m_published to choose the
// channel states to send. start() comes first: it opens and locks the board, starts the client and
// sends the all-off image, whose acknowledgment brings the board online. A self-test borrows the
// same session, so while m_test exists image-changing commands are refused and acknowledgments are
// stored without being published.
const QByteArray kOnline = QByteArrayLiteral("Online");
const QByteArray kOffline = QByteArrayLiteral("Offline");
constexpr int kCommandQos = 1;
constexpr int kStateQos = 1;
} // namespace

BoardBridge::BoardBridge(HidBackend& backend, const ServiceConfig& config, const QString& name,
                         const QString& selector, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_name(name)
    , m_selector(selector)
    , m_session(new BoardSession(backend, this))
    , m_writeTimer(new QTimer(this))
    , m_imageTimer(new QTimer(this))
    , m_answerTimer(new QTimer(this)) {
    MqttSettings settings = config.mqtt;
    // A broker drops an existing connection when another arrives with the same client ID, so each
    // board's name is added: "svc" and board "left" give "svc-left".
    settings.clientId = config.mqtt.clientId + QLatin1Char('-') + name;
    m_client = new MqttClient(settings, this);
    // Must be set before start(), because the client hands the will to the broker as part of
    // connecting.
    m_client->setWill(topic(QStringLiteral("availability")), kOffline);

    m_writeTimer->setSingleShot(true);
    // An interval of 0 fires once the event loop has dealt with what is already waiting. Commands
    // read in one go restart this timer, and the write then takes the image they add up to.
    m_writeTimer->setInterval(0);
    connect(m_writeTimer, &QTimer::timeout, this, &BoardBridge::writeImage);
    m_imageTimer->setSingleShot(true);
    connect(m_imageTimer, &QTimer::timeout, this, &BoardBridge::publishImageStateNow);
    m_answerTimer->setSingleShot(true);
    // This reports the silence but leaves m_learning set, so an acknowledgment that comes later
    // still brings the board online.
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        refuse(topic(QStringLiteral("availability")).toUtf8(), {}, ServiceMessages::NoAnswer,
               tr("the board did not answer the all-off image within %1 ms")
                   .arg(m_config.openTimeoutMs));
    });

    connect(m_session, &BoardSession::acknowledged, this,
            [this](const Payload& payload, qint64) { onAcknowledged(payload); });
    connect(m_session, &BoardSession::unplugged, this, [this] {
        // Without this, a board pulled out while its first answer is awaited would also be
        // reported as not answering.
        m_answerTimer->stop();
        m_learning = false;
        m_acknowledgedKnown = false;
        setOnline(false);
    });
    connect(m_session, &BoardSession::replugged, this, [this] {
        // A board plugged back has a new node, and a new lock to take.
        if (lockBoard())
            learnBoard();
        else
            refuse(topic(QStringLiteral("availability")).toUtf8(), {}, ServiceMessages::Busy,
                   tr("board in use by %1").arg(m_holder));
    });
    if (m_config.store) {
        // A store that is slow to answer holds its own thread, never the board's commands.
        m_store = new BackgroundStore(this);
        connect(m_store, &BackgroundStore::recorded, this,
                [this](quint64, bool ok, const QString& error) {
                    // The record is written in the background, long after recordResult() has
                    // returned, so a failure can be logged here but no longer changes the
                    // published result.
                    if (!ok)
                        qWarning("%s",
                                 qPrintable(tr("%1: the self-test's result was not stored: %2")
                                                .arg(m_name, error)));
                });
    }
    connect(m_client, &MqttClient::connected, this, &BoardBridge::onConnected);
    connect(m_client, &MqttClient::messageReceived, this, &BoardBridge::onMessage);
    connect(m_client, &MqttClient::connectionFailed, this, [this](const QString& reason) {
        qWarning("%s: %s", qPrintable(m_name), qPrintable(reason));
    });
}

BoardBridge::~BoardBridge() {
    // A service that stops says so; one that dies leaves it to the will.
    m_client->publish(topic(QStringLiteral("availability")), kOffline, kStateQos, true);
}

// The order matters: the lock needs the path of the opened board, and a refused lock closes the
// session again so that the board is not left open. The client connects asynchronously, so what
// learnBoard() publishes here is dropped, and onConnected() sends the state of that moment.
bool BoardBridge::start() {
    if (!m_session->open(m_selector))
        return false;
    if (!lockBoard()) {
        m_session->close();
        return false;
    }
    m_client->start();
    learnBoard();
    return true;
}

DeviceEntry BoardBridge::board() const {
    return m_session->board();
}

// Gives the enumerator's own name, untranslated, not a sentence for people.
QString BoardBridge::openFailure() const {
    return QString::fromLatin1(
        QMetaEnum::fromType<BoardSession::Failure>().valueToKey(int(m_session->failure())));
}

// On refusal m_holder is left filled for holder() and the error message; on success it is empty.
bool BoardBridge::lockBoard() {
    m_holder.clear();
    switch (m_lock.tryLock(m_session->board().path)) {
    case BoardLock::Result::Taken:
        return true;
    case BoardLock::Result::Held:
        m_holder = m_lock.holder().text();
        if (m_holder.isEmpty())
            m_holder = tr("another program");
        return false;
    case BoardLock::Result::Failed:
        m_holder = tr("nobody known (cannot lock: %1)").arg(qt_error_string(m_lock.errorCode()));
        return false;
    }
    // Reached for a value outside the enumerators: counts as not locked.
    return false;
}

// With prefix "home" and board "left", the suffix "image/set" gives "home/left/image/set". An
// empty suffix gives "home/left/", the base that onMessage() parses commands against.
QString BoardBridge::topic(const QString& suffix) const {
    return m_config.prefix + QLatin1Char('/') + m_name + QLatin1Char('/') + suffix;
}

// What the board acknowledges is learned by sending it the all-off image: its answer is the
// truth, whatever a previous program left on.
void BoardBridge::learnBoard() {
    setOnline(false);
    m_learning = true;
    m_commanded = Payload{};
    // No command is behind this write, so a failure is reported against the availability topic
    // instead of the last command's.
    m_pendingTopic = topic(QStringLiteral("availability")).toUtf8();
    m_pendingPayload.clear();
    // Started ahead of the write, so that onAcknowledged() finds it running and can stop it
    // however soon the answer comes.
    m_answerTimer->start(m_config.openTimeoutMs);
    writeImage();
}

void BoardBridge::onConnected() {
    // The + matches one topic level, whatever its text; parseTopic() decides later whether it is a
    // channel number.
    m_client->subscribe(topic(QStringLiteral("channel/+/set")), kCommandQos);
    m_client->subscribe(topic(QStringLiteral("image/set")), kCommandQos);
    m_client->subscribe(topic(QStringLiteral("selftest/run")), kCommandQos);
    // What the broker holds must be what the board shows: every state again, then Online.
    if (m_online) {
        // The full set is needed: publishState() marks a state as published even when the client
        // drops it while disconnected, so after a reconnection m_published may be ahead of the
        // broker.
        publishStates(true);
        publishImageStateNow();
    }
    if (!m_lastResult.isEmpty())
        m_client->publish(topic(QStringLiteral("selftest/result")), m_lastResult, kStateQos, true);
    m_client->publish(topic(QStringLiteral("availability")), m_online ? kOnline : kOffline,
                      kStateQos, true);
}

void BoardBridge::onMessage(const QByteArray& messageTopic, const QByteArray& payload,
                            bool retained) {
    if (retained) {
        // Retained by someone else, maybe long ago: obeying it would undo newer commands.
        refuse(messageTopic, payload, ServiceMessages::RetainedCommand,
               tr("retained commands are ignored; publish commands without retain"));
        return;
    }
    using Kind = ServiceMessages::CommandTopic::Kind;
    // The trailing slash of the base keeps a board "left" from matching topics of a board "left2".
    const ServiceMessages::CommandTopic command =
        ServiceMessages::parseTopic(topic(QString()).toUtf8(), messageTopic);
    switch (command.kind) {
    case Kind::ImageSet:
        onImageSet(messageTopic, payload);
        return;
    case Kind::SelfTestRun:
        onSelfTestRun(messageTopic, payload);
        return;
    case Kind::ChannelSet:
        onChannelSet(messageTopic, payload, command.channel);
        return;
    case Kind::UnknownChannel:
        refuse(messageTopic, payload, ServiceMessages::UnknownChannel,
               tr("channels are numbered 0 to %1").arg(PayloadChannels - 1));
        return;
    case Kind::Unknown:
        break;
    }
    refuse(messageTopic, payload, ServiceMessages::UnknownTopic, tr("not a command topic"));
}

void BoardBridge::onChannelSet(const QByteArray& messageTopic, const QByteArray& payload,
                               int channel) {
    // Parsed before the self-test check, so a bad payload is called bad even while a test runs,
    // and a request for the state is still handled then.
    const auto wanted = ServiceMessages::parseChannelCommand(payload);
    if (!wanted) {
        refuse(messageTopic, payload, ServiceMessages::BadPayload,
               tr("expected ON, OFF, TOGGLE, or nothing for the state"));
        return;
    }
    if (*wanted == ServiceMessages::ChannelCommand::PublishState) {
        if (m_online)
            publishState(channel);
        return;
    }
    if (m_test) {
        refuse(messageTopic, payload, ServiceMessages::Busy, tr("a self-test is running"));
        return;
    }
    // Built on the commanded image, not the acknowledged one, so commands of one burst add up. Two
    // TOGGLEs of channel 9, at first off, set bit 1 of byte 1 to 0x02 and then clear it again;
    // from the acknowledged image both would turn it on.
    Payload image = m_commanded;
    switch (*wanted) {
    case ServiceMessages::ChannelCommand::On:
        setChannel(image, channel, true);
        break;
    case ServiceMessages::ChannelCommand::Off:
        setChannel(image, channel, false);
        break;
    case ServiceMessages::ChannelCommand::Toggle:
        setChannel(image, channel, !channelOn(image, channel));
        break;
    // Already handled above; the case keeps the switch complete.
    case ServiceMessages::ChannelCommand::PublishState:
        break;
    }
    command(image, messageTopic, payload);
}

void BoardBridge::onImageSet(const QByteArray& messageTopic, const QByteArray& payload) {
    QString why;
    const std::optional<Payload> image = ServiceMessages::parseImage(payload, &why);
    if (!image) {
        refuse(messageTopic, payload, ServiceMessages::BadPayload, why);
        return;
    }
    if (m_test) {
        refuse(messageTopic, payload, ServiceMessages::Busy, tr("a self-test is running"));
        return;
    }
    command(*image, messageTopic, payload);
}

// Both channel and image commands end here. When several arrive before the write, the last one's
// topic and payload stand for them all if it fails.
void BoardBridge::command(const Payload& image, const QByteArray& messageTopic,
                          const QByteArray& payload) {
    m_commanded = image;
    m_pendingTopic = messageTopic;
    m_pendingPayload = payload;
    m_writeTimer->start();
    // Published before the board has answered, so the message can show the commanded image ahead
    // of the acknowledged one; onAcknowledged() publishes again.
    publishImageState();
}

// Success changes no state here: channel states wait for the acknowledgment.
void BoardBridge::writeImage() {
    if (m_session->send(m_commanded))
        return;
    const HidError error = m_session->error();
    refuse(m_pendingTopic, m_pendingPayload, ServiceMessages::WriteFailed,
           tr("cannot write to the board: %1").arg(error.text()), int(error.code()));
}

void BoardBridge::onSelfTestRun(const QByteArray& messageTopic, const QByteArray& payload) {
    if (m_test) {
        refuse(messageTopic, payload, ServiceMessages::Busy, tr("a self-test is running"));
        return;
    }
    QString why;
    std::optional<SelfTestOptions> options =
        ServiceMessages::parseSelfTestOptions(payload, m_config.selfTest, &why);
    if (!options) {
        refuse(messageTopic, payload, ServiceMessages::BadPayload, why);
        return;
    }
    if (!m_online) {
        refuse(messageTopic, payload, ServiceMessages::Busy, tr("the board is not ready"));
        return;
    }
    // The board gets back what the clients commanded.
    options->restoreImage = m_commanded;
    // A write still waiting would land among the test's own images. Its image is not lost, since
    // m_commanded already holds it and is what the test restores.
    m_writeTimer->stop();
    m_port = std::make_unique<BoardSessionPort>(*m_session);
    // The test works through the port and the port through the session, so they are built in this
    // order and taken down in reverse.
    m_test = std::make_unique<SelfTest>(*m_port, *options);
    connect(m_test.get(), &SelfTest::progress, this, [this](int done, int total) {
        const QJsonObject progress{{QStringLiteral("step"), done},
                                   {QStringLiteral("steps"), total}};
        // QoS 0 and not retained: a lost step is soon followed by another, and a later subscriber
        // has no use for an old one.
        m_client->publish(topic(QStringLiteral("selftest/progress")),
                          QJsonDocument(progress).toJson(QJsonDocument::Compact), 0, false);
    });
    connect(m_test.get(), &SelfTest::finished, this, &BoardBridge::onSelfTestFinished);
    m_test->start();
}

void BoardBridge::onSelfTestFinished(const SelfTestResult& result) {
    const ReportIdentity identity{QStringLiteral("trellaned"), QStringLiteral(TRELLANE_VERSION),
                                  m_session->board()};
    // Kept as well as published: if the broker is away now, onConnected() sends it later.
    m_lastResult = SelfTestReport::toJson(result, identity);
    m_client->publish(topic(QStringLiteral("selftest/result")), m_lastResult, kStateQos, true);
    recordResult(result);
    // Not from inside its own signal.
    QTimer::singleShot(0, this, [this] {
        // Until this runs m_test is still set, so commands remain refused and acknowledgments
        // unpublished.
        m_test.reset();
        m_port.reset();
        if (m_online) {
            // Catches up with what was acknowledged during the test: channels that ended as they
            // were last published send nothing.
            publishStates(false);
            publishImageState();
        }
    });
}

void BoardBridge::recordResult(const SelfTestResult& result) {
    if (!m_store) // no store configured
        return;
    // The store setting can be dereferenced because m_store is created only when it is present.
    m_store->record(*m_config.store,
                    RunRecord::here(result, m_session->board(), QStringLiteral("trellaned"),
                                    QStringLiteral(TRELLANE_VERSION), QString(), false));
}

void BoardBridge::onAcknowledged(const Payload& payload) {
    // Stored even during a test, because the catch-up after it reads this image.
    m_acknowledged = payload;
    m_acknowledgedKnown = true;
    if (m_test)
        return; // the test's steps are not states; the board's image after it is
    if (m_learning) {
        m_learning = false;
        m_answerTimer->stop();
        // States go out before Online, so a client that waits for Online finds the current ones at
        // the broker.
        publishStates(true);
        publishImageStateNow();
        setOnline(true);
        return;
    }
    publishStates(false);
    publishImageState();
}

// With all set, 256 messages; otherwise one for each channel that differs from m_published, so a
// change of channels 3 and 17 sends two.
void BoardBridge::publishStates(bool all) {
    for (int n = 0; n < PayloadChannels; ++n) {
        if (all || channelOn(m_acknowledged, n) != channelOn(m_published, n))
            publishState(n);
    }
}

void BoardBridge::publishState(int channel) {
    const bool on = channelOn(m_acknowledged, channel);
    setChannel(m_published, channel, on);
    m_client->publish(topic(QStringLiteral("channel/%1/state").arg(channel)),
                      on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF"), kStateQos, true);
}

// Limits how often image/state goes out. With an interval of 200 ms and the last message 150 ms
// ago, the timer waits the remaining 50 ms; the images are read when it fires, so changes made
// meanwhile are included.
void BoardBridge::publishImageState() {
    if (m_imageTimer->isActive())
        return; // the pending one will carry the latest
    const qint64 sinceMs = (BoardSession::nowNs() - m_lastImageStateNs) / 1000000;
    // Zero means none has been published yet, so the first goes out at once.
    if (m_lastImageStateNs == 0 || sinceMs >= m_config.imageIntervalMs)
        publishImageStateNow();
    else
        m_imageTimer->start(int(m_config.imageIntervalMs - sinceMs));
}

void BoardBridge::publishImageStateNow() {
    // A direct call replaces the waiting one, which would otherwise repeat the message.
    m_imageTimer->stop();
    m_lastImageStateNs = BoardSession::nowNs();
    m_client->publish(topic(QStringLiteral("image/state")),
                      ServiceMessages::imageStateJson(m_commanded, m_acknowledged), kStateQos,
                      true);
}

void BoardBridge::setOnline(bool online) {
    // Offline is published again even when nothing changed, as when learnBoard() runs on a board
    // not yet online, but listeners get no signal for it.
    if (online == m_online && !online) {
        m_client->publish(topic(QStringLiteral("availability")), kOffline, kStateQos, true);
        return;
    }
    // Set before the signal, so that a slot asking isOnline() gets the new value.
    m_online = online;
    m_client->publish(topic(QStringLiteral("availability")), online ? kOnline : kOffline, kStateQos,
                      true);
    emit onlineChanged(online);
}

void BoardBridge::refuse(const QByteArray& messageTopic, const QByteArray& payload,
                         QLatin1StringView reason, const QString& detail, int code) {
    // Not retained: an error belongs to one command and would mislead a client that subscribes
    // later.
    m_client->publish(topic(QStringLiteral("error")),
                      ServiceMessages::errorJson(messageTopic, payload, reason, detail, code), 1,
                      false);
}

#include "moc_BoardBridge.cpp"
