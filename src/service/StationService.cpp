// SPDX-License-Identifier: MIT
#include "StationService.h"

#include "BoardBridge.h"
#include "BoardSession.h"
#include "BoardTopicName.h"
#include "HidBackend.h"
#include "ServiceMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

// Keeps a bridge for each board it may serve and tells the broker which boards those are. Device
// changes, the timer for held boards and start() all lead to rescan(), which opens bridges for
// names that have none and publishes the list when something changed. Messages go to onMessage(),
// which notes what other hosts announce and answers a command only when neither a bridge here nor
// a host thought online has its board. Both paths share m_bridges, m_held and m_present, so an
// answer reflects the last scan. Call start() after construction: it starts the client and the
// first scan.
StationService::StationService(HidBackend& backend, const ServiceConfig& config, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_config(config)
    , m_hostName(BoardTopicName::sanitized(QSysInfo::machineHostName())) {
    // Filled in before the client is made from this configuration. The host name keeps the default
    // ids of two stations apart: a broker drops the older of two connections with the same id.
    if (m_config.mqtt.clientId.isEmpty())
        m_config.mqtt.clientId = QStringLiteral("trellaned-") + m_hostName;
    m_client = new MqttClient(m_config.mqtt, this);
    // MQTT carries the will in the connection request, so it is set before start().
    m_client->setWill(topic(QStringLiteral("availability")), QByteArrayLiteral("Offline"));
    connect(m_client, &MqttClient::connected, this, &StationService::onConnected);
    connect(m_client, &MqttClient::messageReceived, this, &StationService::onMessage);
    m_lockRetry = new QTimer(this);
    m_lockRetry->setInterval(m_config.lockRetryMs);
    connect(m_lockRetry, &QTimer::timeout, this, &StationService::rescan);
    connect(m_client, &MqttClient::connectionFailed, this,
            [](const QString& reason) { qWarning("%s", qPrintable(reason)); });
}

StationService::~StationService() {
    // Left to QObject's destructor, children would go only after the members, m_config and
    // m_library included.
    qDeleteAll(m_bridges);
    m_bridges.clear();
    // A broker sends the will only when a connection ends without a proper disconnect, so an
    // orderly stop says "Offline" itself.
    m_client->publish(topic(QStringLiteral("availability")), QByteArrayLiteral("Offline"), 1, true);
    delete m_client; // before the library goes
}

// With prefix "trellane", host "lab1" and suffix "boards": "trellane/service/lab1/boards".
QString StationService::topic(const QString& suffix) const {
    return m_config.prefix + QStringLiteral("/service/") + m_hostName + QLatin1Char('/') + suffix;
}

void StationService::onConnected() {
    qInfo("%s",
          qPrintable(
              tr("connected to the broker %1:%2").arg(m_config.mqtt.host).arg(m_config.mqtt.port)));
    // The other stations' retained lists first, so they are known before any command arrives.
    const QString prefix = m_config.prefix + QLatin1Char('/');
    // The "+" also matches this station's own topics; noteOtherStation() drops those.
    m_client->subscribe(prefix + QStringLiteral("service/+/boards"), 1);
    m_client->subscribe(prefix + QStringLiteral("service/+/availability"), 1);
    for (const char* command : {"channel/+/set", "image/set", "selftest/run"})
        m_client->subscribe(prefix + QStringLiteral("+/") + QLatin1String(command), 1);
    // The list precedes "Online", so whoever reacts to "Online" has already been sent it.
    publishBoards();
    m_client->publish(topic(QStringLiteral("availability")), QByteArrayLiteral("Online"), 1, true);
}

void StationService::start() {
    // Several changes in a row are one scan.
    auto* scan = new QTimer(this);
    scan->setSingleShot(true);
    // Zero fires once the pending events are handled, and each further change restarts the timer.
    scan->setInterval(0);
    connect(scan, &QTimer::timeout, this, &StationService::rescan);
    connect(&m_backend, &HidBackend::devicesChanged, scan, qOverload<>(&QTimer::start));
    m_client->start();
    // The client may not be connected yet; onConnected() publishes the list again.
    rescan();
}

// Only adds bridges: one whose board is unplugged stays in m_bridges, so a board that comes back
// under the same name gets no second one.
void StationService::rescan() {
    QList<DeviceEntry> boards = BoardSession::listDevices(m_backend);
    // Filtered before the names are made, so that names[i] belongs to boards[i].
    boards.removeIf([](const DeviceEntry& entry) { return !entry.isBoard; });
    QStringList shared;
    const QStringList names = BoardTopicName::names(boards, &shared);
    for (const QString& serial : shared) {
        if (m_warned.contains(serial))
            continue;
        m_warned.append(serial);
        qWarning("%s", qPrintable(tr("several boards have the serial number %1: they are named "
                                     "by their port")
                                      .arg(serial)));
    }
    logBoards(names);
    bool changed = false;
    // Built afresh at each scan: a board let go or unplugged drops out by not being entered again.
    QHash<QString, QString> held;
    for (qsizetype i = 0; i < boards.size(); ++i) {
        const QString& name = names[i];
        if (!m_config.boards.isEmpty() && !m_config.boards.contains(name))
            continue;
        const bool known = std::any_of(m_bridges.cbegin(), m_bridges.cend(),
                                       [&](const BoardBridge* b) { return b->name() == name; });
        if (known)
            continue;
        const DeviceEntry& board = boards[i];
        // The serial is used when the name comes from it: serial "A1", name "A1" give "serial:A1".
        // Where the name differs, as with a shared serial, port "1-2" gives "port:1-2". The path,
        // which can change at the next plug-in, is the last resort.
        QString selector = board.path;
        if (BoardTopicName::sanitized(board.serialNumber) == name && !board.serialNumber.isEmpty())
            selector = QStringLiteral("serial:") + board.serialNumber;
        else if (!board.physicalPort.isEmpty())
            selector = QStringLiteral("port:") + board.physicalPort;
        auto* bridge = new BoardBridge(m_backend, m_config, name, selector, this);
        if (!bridge->start()) {
            // Only a board with a known holder enters held and keeps the retry timer going; other
            // failures are tried again at whatever scan comes next.
            if (!bridge->holder().isEmpty()) {
                held.insert(name, bridge->holder());
                if (m_held.value(name) != bridge->holder())
                    qWarning("%s",
                             qPrintable(tr("%1: board in use by %2").arg(name, bridge->holder())));
            } else {
                qWarning("%s", qPrintable(tr("cannot open the board %1 (%2): %3")
                                              .arg(name, board.path, bridge->openFailure())));
            }
            delete bridge;
            continue;
        }
        qInfo("%s",
              qPrintable(tr("%1: serving the board %2 (%3)").arg(name, board.path, board.product)));
        // Connected after start(), so a state change during it publishes nothing; the list sent at
        // the end of the scan shows it.
        connect(bridge, &BoardBridge::onlineChanged, this, &StationService::publishBoards);
        m_bridges.append(bridge);
        changed = true;
    }
    // A board another program holds is tried again until it is let go.
    changed = changed || held != m_held;
    m_held = held;
    // A running timer is left alone: start() would begin its interval again, and frequent device
    // changes could put the retry off.
    if (m_held.isEmpty())
        m_lockRetry->stop();
    else if (!m_lockRetry->isActive())
        m_lockRetry->start();
    if (changed)
        publishBoards();
    // Once, and again only after a board was served: a station serving nothing is worth a look.
    if (!m_bridges.isEmpty() || !m_held.isEmpty()) {
        m_idleLogged = false;
    } else if (!m_idleLogged) {
        m_idleLogged = true;
        qWarning("%s", qPrintable(tr("no board to serve: none is plugged in (USB IDs 1234:0001, "
                                     "\"veltrac\" in the product name) or can be opened; "
                                     "waiting for one")));
    }
}

// What the boards setting does with the boards present, each said once.
void StationService::logBoards(const QStringList& present) {
    m_present = present;
    for (const QString& name : m_config.boards) {
        const bool absent = !present.contains(name);
        if (absent && !m_logged.contains(name)) {
            m_logged.append(name);
            qWarning("%s", qPrintable(tr("%1 (named in boards) is not plugged in: it is served "
                                         "once it is")
                                          .arg(name)));
        } else if (!absent) {
            // Its next absence is logged again. Names outside the setting are not removed, so
            // theirs is said once.
            m_logged.removeAll(name);
        }
    }
    if (m_config.boards.isEmpty())
        return;
    for (const QString& name : present) {
        if (!m_config.boards.contains(name) && !m_logged.contains(name)) {
            m_logged.append(name);
            qInfo("%s",
                  qPrintable(tr("%1 is plugged in but not named in boards: not served").arg(name)));
        }
    }
}

void StationService::onMessage(const QByteArray& messageTopic, const QByteArray& payload,
                               bool retained) {
    const QByteArray base = (m_config.prefix + QLatin1Char('/')).toUtf8();
    if (!messageTopic.startsWith(base))
        return;
    // "trellane/SA/channel/3/set" gives SA, channel, 3, set. split() returns at least one item, so
    // first() is valid even when nothing follows the prefix.
    const QList<QByteArray> levels = messageTopic.mid(base.size()).split('/');
    const QString name = QString::fromUtf8(levels.first());
    if (name == QLatin1String("service")) {
        if (levels.size() == 3)
            noteOtherStation(QString::fromUtf8(levels[1]), levels[2], payload);
        return;
    }
    // A retained command is refused by the bridge that serves its board; here it would only
    // come back at every connection.
    if (retained || servedElsewhere(name))
        return;
    // Only the name counts: a board whose bridge is offline is still left to that bridge.
    const bool served = std::any_of(m_bridges.cbegin(), m_bridges.cend(),
                                    [&](const BoardBridge* b) { return b->name() == name; });
    if (served)
        return;
    QLatin1StringView reason = ServiceMessages::UnknownBoard;
    QString detail;
    // Tested first, because a held board was present at the scan and may be named in the setting
    // too.
    if (m_held.contains(name)) {
        reason = ServiceMessages::Busy;
        detail = tr("board in use by %1").arg(m_held.value(name));
    } else if (m_config.boards.contains(name)) {
        detail = tr("the board %1 is not plugged in").arg(name);
    } else if (m_present.contains(name)) {
        detail =
            tr("the board %1 is not named in boards: this station does not serve it").arg(name);
    } else {
        // This name matched nothing known, so it is escaped and cut to 64 bytes.
        detail = tr("no station serves a board named %1")
                     .arg(ServiceMessages::escaped(levels.first(), 64));
    }
    // Not retained: the error concerns one message, not later subscribers.
    m_client->publish(topic(QStringLiteral("error")),
                      ServiceMessages::errorJson(messageTopic, payload, reason, detail), 1, false);
}

void StationService::noteOtherStation(const QString& host, const QByteArray& what,
                                      const QByteArray& payload) {
    // Taken in, this station's own retained list would make its boards look served elsewhere and
    // silence the errors about them.
    if (host == m_hostName)
        return;
    if (what == "availability") {
        // Removed first, so a host is listed at most once; any payload but "Offline" counts as
        // online.
        m_otherOffline.removeAll(host);
        if (payload == "Offline")
            m_otherOffline.append(host);
    } else if (what == "boards" && payload.size() <= ServiceMessages::MaxPayloadBytes * 64) {
        // Outside input: only the names are read, and only from a well-formed list.
        QStringList names;
        // Malformed JSON yields an empty array, which clears the host's names. A payload over the
        // limit (4096 * 64 = 262144 bytes) leaves the earlier names standing.
        for (const QJsonValue& entry : QJsonDocument::fromJson(payload).array()) {
            const QString board = entry.toObject().value(QLatin1String("name")).toString();
            if (!board.isEmpty())
                names.append(board);
        }
        m_otherBoards.insert(host, names);
    }
}

bool StationService::servedElsewhere(const QString& name) const {
    // An offline host keeps its list, which counts again once it is online; a host that never gave
    // its availability counts as online.
    for (auto it = m_otherBoards.cbegin(); it != m_otherBoards.cend(); ++it) {
        if (!m_otherOffline.contains(it.key()) && it.value().contains(name))
            return true;
    }
    return false;
}

void StationService::publishBoards() {
    QJsonArray list;
    for (const BoardBridge* bridge : m_bridges) {
        const DeviceEntry board = bridge->board();
        list.append(QJsonObject{{QStringLiteral("name"), bridge->name()},
                                {QStringLiteral("serial"), board.serialNumber},
                                {QStringLiteral("port"), board.physicalPort},
                                {QStringLiteral("path"), board.path},
                                {QStringLiteral("online"), bridge->isOnline()}});
    }
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        list.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                {QStringLiteral("online"), false},
                                {QStringLiteral("heldBy"), it.value()}});
    }
    // Retained, for subscribers that come later; with no boards, "[]" replaces the previous list.
    m_client->publish(topic(QStringLiteral("boards")),
                      QJsonDocument(list).toJson(QJsonDocument::Compact), 1, true);
    emit boardsChanged();
}

#include "moc_StationService.cpp"
