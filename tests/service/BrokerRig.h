// SPDX-License-Identifier: MIT
#pragma once

// A real mosquitto broker for one test, on 127.0.0.1 and a free port, with its own settings in a
// temporary folder; and a probe client that records everything under a topic filter.
#include "MqttClient.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline int freeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

inline QString mosquittoProgram() {
    return QStandardPaths::findExecutable(
        QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

class Broker {
public:
    // extra: more lines of the listener's settings (TLS, passwords).
    explicit Broker(const QByteArray& extra = {})
        : m_port(freeLocalPort())
        , m_extra(extra) {}
    ~Broker() { stop(); }

    int port() const { return m_port; }
    QString folder() const { return m_dir.path(); }

    bool start() {
        QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Unbounded queues, as the service's manual asks of a broker: with mosquitto's 1000 a
        // client that falls behind a burst has the rest of it dropped.
        config.write("per_listener_settings false\npersistence false\nlog_dest stderr\nlog_type "
                     "error\nset_tcp_nodelay true\nmax_queued_messages 0\n");
        // Started as root, mosquitto would turn into its own user, who cannot read our folder.
        if (::geteuid() == 0)
            config.write("user root\n");
        config.write("listener " + QByteArray::number(m_port) + " 127.0.0.1\n");
        config.write(m_extra.isEmpty() ? QByteArray("allow_anonymous true\n") : m_extra);
        config.close();
        m_process.start(mosquittoProgram(), {QStringLiteral("-c"), config.fileName()});
        if (m_process.waitForStarted(5000) &&
            QTest::qWaitFor([this] { return acceptsConnections(m_port); }, 10000))
            return true;
        qWarning("mosquitto: %s", m_process.readAllStandardError().constData());
        return false;
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QTemporaryDir m_dir;
    int m_port;
    QByteArray m_extra;
    QProcess m_process;
};

// Records every message it receives; last() holds the latest payload of each topic.
class Probe : public QObject {
    Q_OBJECT
public:
    Probe(int port, const QString& filter, MqttSettings settings = {})
        : m_filter(filter) {
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.clientId = QStringLiteral("probe-%1").arg(quintptr(this), 0, 16);
        settings.reconnectMinMs = 50;
        settings.reconnectMaxMs = 200;
        m_client = new MqttClient(settings, this);
        connect(m_client, &MqttClient::connected, this,
                [this] { m_client->subscribe(m_filter, 1); });
        connect(m_client, &MqttClient::messageReceived, this,
                [this](const QByteArray& topic, const QByteArray& payload, bool) {
                    m_messages.append({topic, payload});
                    m_last.insert(topic, payload);
                });
        m_client->start();
    }

    MqttClient& client() { return *m_client; }
    bool publish(const QString& topic, const QByteArray& payload, bool retain = false) {
        return m_client->publish(topic, payload, 1, retain);
    }
    QByteArray last(const QString& topic) const { return m_last.value(topic.toUtf8()); }
    bool has(const QString& topic) const { return m_last.contains(topic.toUtf8()); }
    QList<QPair<QByteArray, QByteArray>> messages() const { return m_messages; }
    QList<QByteArray> on(const QString& topic) const {
        QList<QByteArray> payloads;
        for (const auto& [t, p] : m_messages) {
            if (t == topic.toUtf8())
                payloads.append(p);
        }
        return payloads;
    }
    void clear() {
        m_messages.clear();
        m_last.clear();
    }

private:
    QString m_filter;
    MqttClient* m_client;
    QList<QPair<QByteArray, QByteArray>> m_messages;
    QHash<QByteArray, QByteArray> m_last;
};
