// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;
class QTimer;

// Where and how to reach the broker.
struct MqttSettings {
    QString host = QStringLiteral("localhost");
    int port = 1883;
    QString caFile;   // TLS when set
    QString certFile; // client certificate, with keyFile
    QString keyFile;
    QString userName;
    QString password;
    QString clientId;
    int keepAliveSeconds = 30;
    int reconnectMinMs = 500;
    int reconnectMaxMs = 30000;
    // From the attempt to the broker's answer: a host that drops the connection's packets
    // would otherwise hold an attempt for the system's whole TCP timeout.
    int connectTimeoutMs = 10000;
};

// One connection to the broker through libmosquitto, driven by the thread's event loop: its
// socket through QSocketNotifier, its keep-alive through a timer; no thread of its own. Keeps
// connecting until it is destroyed: each failed attempt doubles the wait, up to the maximum.
// The session is clean: subscriptions are made again on each connected(), and messages
// published to us while away are not delivered.
class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(const MqttSettings& settings, QObject* parent = nullptr);
    // Disconnects cleanly: the broker does not publish the will.
    ~MqttClient() override;

    // The will, retained, published by the broker when the connection ends without a
    // disconnection. Before start().
    void setWill(const QString& topic, const QByteArray& payload);
    void start();

    bool isConnected() const { return m_connected; }
    // Dropped while not connected: what is retained is published again on connected().
    bool publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    bool subscribe(const QString& pattern, int qos);

    // The libmosquitto calls must not be made before one of these exists.
    class Library {
    public:
        Library();
        ~Library();
        Library(const Library&) = delete;
        Library& operator=(const Library&) = delete;
    };

signals:
    void connected();
    void disconnected();
    // Why the last attempt or the connection failed, in plain text.
    void connectionFailed(const QString& reason);
    void messageReceived(const QByteArray& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto* handle, void* self, int code);
    static void onDisconnect(mosquitto* handle, void* self, int code);
    static void onMessage(mosquitto* handle, void* self, const mosquitto_message* message);

    void attempt();
    void watchSocket();
    void readSocket();
    void writeSocket();
    void housekeeping();
    void updateWriteInterest();
    void lose(const QString& reason);
    void scheduleAttempt();

    MqttSettings m_settings;
    QByteArray m_willTopic;
    QByteArray m_willPayload;
    // A refusal or loss seen inside a callback, acted on once libmosquitto has returned.
    QString m_pendingFailure;
    mosquitto* m_handle = nullptr;
    QSocketNotifier* m_reader = nullptr;
    QSocketNotifier* m_writer = nullptr;
    QTimer* m_retry;
    QTimer* m_misc;
    QTimer* m_connectTimeout;
    bool m_connected = false;
    bool m_socketOpen = false;
    int m_backoffMs = 0;
    // Set by the callbacks while libmosquitto reads: a packet was handled, more may wait.
    bool m_handled = false;
};
