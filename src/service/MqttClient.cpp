// SPDX-License-Identifier: MIT
#include "MqttClient.h"

#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <sys/ioctl.h>

#include <algorithm>

namespace {
// Packets handled per turn of the event loop before the board gets its turn.
constexpr int kPacketsPerTurn = 256;
// Runs libmosquitto from Qt events, without blocking on the network. attempt() prepares a new
// handle and begins connecting, watchSocket() ties its socket to readSocket() and writeSocket(),
// and housekeeping() runs once a second beside them. The library's callbacks fire inside those
// calls, where they set flags and emit signals. A failure leads to lose(), which stops the
// watching and schedules the next attempt(); the old handle lives until then.
constexpr int kHousekeepingMs = 1000;

// Asks how much can be read without reading it. A failed query counts as 0, which lets the read
// loop end instead of spinning.
int bytesWaiting(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

QString describe(int code) {
    // This code says only that the cause is in errno, so the system's text is used.
    if (code == MOSQ_ERR_ERRNO)
        return qt_error_string(errno);
    return QString::fromUtf8(mosquitto_strerror(code));
}
} // namespace

// The Library object has to outlive the clients too, since their destructors still call
// libmosquitto.
MqttClient::Library::Library() {
    mosquitto_lib_init();
}

MqttClient::Library::~Library() {
    mosquitto_lib_cleanup();
}

MqttClient::MqttClient(const MqttSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_retry(new QTimer(this))
    , m_misc(new QTimer(this))
    , m_connectTimeout(new QTimer(this)) {
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &MqttClient::attempt);
    m_misc->setInterval(kHousekeepingMs);
    connect(m_misc, &QTimer::timeout, this, &MqttClient::housekeeping);
    m_connectTimeout->setSingleShot(true);
    connect(m_connectTimeout, &QTimer::timeout, this, [this] {
        // Dividing by 1000.0 keeps fractions: 2500 ms reads as 2.5 s.
        lose(tr("no answer from %1:%2 within %3 s")
                 .arg(m_settings.host)
                 .arg(m_settings.port)
                 .arg(m_settings.connectTimeoutMs / 1000.0));
    });
}

MqttClient::~MqttClient() {
    // The notifiers go first, while the socket they watch is still open; destroying the handle
    // closes it.
    delete m_reader;
    delete m_writer;
    if (!m_handle)
        return;
    if (m_connected) {
        mosquitto_disconnect(m_handle);
        // The event loop no longer serves this client, so packets still queued, the disconnection
        // among them, are pushed out here. The limit of 100 rounds keeps a stalled socket from
        // holding up the destructor forever.
        for (int i = 0; i < 100 && mosquitto_want_write(m_handle); ++i)
            mosquitto_loop_write(m_handle, 1);
    }
    mosquitto_destroy(m_handle);
}

void MqttClient::setWill(const QString& topic, const QByteArray& payload) {
    // Kept here rather than given to the library at once, because each attempt has a new handle
    // that must be told again.
    m_willTopic = topic.toUtf8();
    m_willPayload = payload;
}

void MqttClient::start() {
    attempt();
}

void MqttClient::attempt() {
    // Each attempt starts from a new handle: the old socket and its state go with the old one.
    delete m_reader;
    m_reader = nullptr;
    delete m_writer;
    m_writer = nullptr;
    if (m_handle)
        mosquitto_destroy(m_handle);
    m_handle = nullptr;
    m_connected = false;

    const QByteArray clientId = m_settings.clientId.toUtf8();
    // With no client ID the library makes one up, which it allows only for a clean session, the
    // true here. The last argument comes back to the callbacks as self.
    m_handle = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_handle) {
        lose(tr("cannot make an MQTT client: %1").arg(qt_error_string(errno)));
        return;
    }
    mosquitto_int_option(m_handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Each state is one small packet: Nagle's algorithm would hold it for the last one's ACK.
    mosquitto_int_option(m_handle, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_handle, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_handle, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_handle, &MqttClient::onMessage);
    // An acknowledgment of our own message is also a packet handled; without the flag readSocket()
    // could stop while TLS still holds more.
    mosquitto_publish_callback_set(m_handle, [](mosquitto*, void* self, int) {
        static_cast<MqttClient*>(self)->m_handled = true;
    });
    mosquitto_subscribe_callback_set(m_handle, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<MqttClient*>(self)->m_handled = true;
    });

    // The set-up steps share rc: the first failure skips the rest and is reported once below. They
    // come before connecting because the will and the login travel in the first packet.
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_willTopic.isEmpty()) {
        rc = mosquitto_will_set(m_handle, m_willTopic.constData(), int(m_willPayload.size()),
                                m_willPayload.constData(), 1, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.userName.isEmpty()) {
        // A null password sends none, while an empty but non-null one is sent as an empty
        // password.
        rc = mosquitto_username_pw_set(
            m_handle, m_settings.userName.toUtf8().constData(),
            m_settings.password.isNull() ? nullptr : m_settings.password.toUtf8().constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_settings.caFile.isEmpty()) {
        const QByteArray ca = m_settings.caFile.toLocal8Bit();
        const QByteArray cert = m_settings.certFile.toLocal8Bit();
        const QByteArray key = m_settings.keyFile.toLocal8Bit();
        rc = mosquitto_tls_set(m_handle, ca.constData(), nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(tr("cannot set up the MQTT client: %1").arg(describe(rc)));
        return;
    }
    // The TCP connection and the broker's answer complete in the event loop, which goes on
    // serving the other boards meanwhile.
    rc = mosquitto_connect_async(m_handle, m_settings.host.toUtf8().constData(), m_settings.port,
                                 m_settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(tr("cannot connect to %1:%2: %3")
                 .arg(m_settings.host)
                 .arg(m_settings.port)
                 .arg(describe(rc)));
        return;
    }
    // Set before watchSocket(), whose updateWriteInterest() does nothing without it.
    m_socketOpen = true;
    m_connectTimeout->start(m_settings.connectTimeoutMs);
    watchSocket();
    m_misc->start();
}

void MqttClient::watchSocket() {
    const int fd = mosquitto_socket(m_handle);
    if (fd < 0) {
        lose(tr("the MQTT client has no socket"));
        return;
    }
    m_reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_reader, &QSocketNotifier::activated, this, &MqttClient::readSocket);
    m_writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writer, &QSocketNotifier::activated, this, &MqttClient::writeSocket);
    // A new notifier starts enabled, and a socket is writable nearly all the time, so it would
    // fire without pause while there is nothing to send.
    updateWriteInterest();
}

void MqttClient::readSocket() {
    // A call queued by an earlier turn can arrive after lose(), when there is no connection to
    // read.
    if (!m_socketOpen)
        return;
    const int fd = mosquitto_socket(m_handle);
    for (int i = 0; i < kPacketsPerTurn; ++i) {
        // Cleared before each read, so that afterwards it tells about this packet alone.
        m_handled = false;
        const int rc = mosquitto_loop_read(m_handle, 1);
        if (!m_pendingFailure.isEmpty()) {
            lose(m_pendingFailure);
            return;
        }
        if (!m_socketOpen)
            return; // lost in a callback
        if (rc != MOSQ_ERR_SUCCESS) {
            lose(tr("connection to the broker lost: %1").arg(describe(rc)));
            return;
        }
        // TLS may hold whole packets the socket no longer shows.
        if (!m_handled && bytesWaiting(fd) == 0)
            break;
        // On the last pass, i = 255, the rest is left to a new turn. It has to be asked for:
        // packets already inside TLS do not make the socket readable, so the notifier might stay
        // silent.
        if (i + 1 == kPacketsPerTurn)
            QTimer::singleShot(0, this, &MqttClient::readSocket);
    }
    // Handling a packet can queue an answer, such as the acknowledgment of a QoS 1 message.
    updateWriteInterest();
}

void MqttClient::writeSocket() {
    if (!m_socketOpen)
        return;
    const int rc = mosquitto_loop_write(m_handle, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(tr("connection to the broker lost: %1").arg(describe(rc)));
        return;
    }
    updateWriteInterest();
}

void MqttClient::housekeeping() {
    if (!m_socketOpen)
        return;
    // Sends the keep-alive pings and notices a broker that has stopped answering them.
    const int rc = mosquitto_loop_misc(m_handle);
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(tr("connection to the broker lost: %1").arg(describe(rc)));
        return;
    }
    // Reading here also acts on a failure noted in a callback outside a read, and ends by enabling
    // the writer for a ping still queued.
    readSocket();
}

void MqttClient::updateWriteInterest() {
    if (m_writer && m_socketOpen)
        m_writer->setEnabled(mosquitto_want_write(m_handle));
}

// True means that the library took the message, not that the broker has it.
bool MqttClient::publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    if (!m_connected)
        return false;
    const int rc = mosquitto_publish(m_handle, nullptr, topic.toUtf8().constData(),
                                     int(payload.size()), payload.constData(), qos, retain);
    // What the library could not send at once stays queued, and goes out only if the write
    // notifier is on.
    updateWriteInterest();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QString& pattern, int qos) {
    if (!m_connected)
        return false;
    const int rc = mosquitto_subscribe(m_handle, nullptr, pattern.toUtf8().constData(), qos);
    updateWriteInterest();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::lose(const QString& reason) {
    // May run inside a libmosquitto callback: the handle is left alone until the next attempt.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_socketOpen = false;
    m_pendingFailure.clear();
    m_misc->stop();
    m_connectTimeout->stop();
    if (m_reader) {
        m_reader->setEnabled(false);
        // Deleted later, because lose() may be running inside this notifier's own signal; disabled
        // first so that it does not fire again meanwhile.
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    if (m_writer) {
        m_writer->setEnabled(false);
        m_writer->deleteLater();
        m_writer = nullptr;
    }
    // An attempt that never got through emits connectionFailed() alone.
    if (wasConnected)
        emit disconnected();
    emit connectionFailed(reason);
    scheduleAttempt();
}

void MqttClient::scheduleAttempt() {
    // With the default settings the waits are 500, 1000, 2000, 4000, 8000 and 16000 ms, then
    // 30000, since 32000 is over the maximum. An accepted connection sets the wait back to 0, so
    // the next loss starts again at 500.
    m_backoffMs = m_backoffMs == 0 ? m_settings.reconnectMinMs
                                   : std::min(m_backoffMs * 2, m_settings.reconnectMaxMs);
    m_retry->start(m_backoffMs);
}

void MqttClient::onConnect(mosquitto*, void* self, int code) {
    auto* client = static_cast<MqttClient*>(self);
    client->m_handled = true;
    // The refusal is only noted: lose() runs from readSocket() after the library has returned.
    if (code != 0) {
        client->m_pendingFailure = tr("the broker refused the connection: %1")
                                       .arg(QString::fromUtf8(mosquitto_connack_string(code)));
        return;
    }
    // Set before the signal, because its slots subscribe and publish, and both do nothing while
    // this is false.
    client->m_connected = true;
    client->m_backoffMs = 0;
    client->m_connectTimeout->stop();
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int code) {
    auto* client = static_cast<MqttClient*>(self);
    // Code 0 is a disconnection we asked for. A failure already noted, such as a refusal, is kept
    // over this general one.
    if (client->m_socketOpen && code != 0 && client->m_pendingFailure.isEmpty())
        client->m_pendingFailure = tr("connection to the broker lost");
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    client->m_handled = true;
    // Both are copied, since the library frees the message when the callback returns.
    const QByteArray topic(message->topic);
    // The length is held at 0 or more because QByteArray takes a negative one to mean text ending
    // in a zero byte, which a payload need not have.
    const QByteArray payload(static_cast<const char*>(message->payload),
                             message->payloadlen > 0 ? message->payloadlen : 0);
    emit client->messageReceived(topic, payload, message->retain);
}

#include "moc_MqttClient.cpp"
