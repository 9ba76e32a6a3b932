// SPDX-License-Identifier: MIT
#pragma once

#include "BoardLock.h"
#include "BoardProtocol.h"
#include "DeviceEntry.h"
#include "ServiceConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class BackgroundStore;
class BoardSession;
class BoardSessionPort;
class HidBackend;
class MqttClient;
class QTimer;
struct SelfTestResult;

// One board on the broker, through a connection of its own whose will says "Offline" on the
// board's availability. States come from the board's acknowledgments only. Commands arriving
// in one burst become one write: the image as it stands once the burst has been read.
class BoardBridge : public QObject {
    Q_OBJECT
public:
    // selector: how BoardSession finds the board (serial:S, port:P or its path).
    BoardBridge(HidBackend& backend, const ServiceConfig& config, const QString& name,
                const QString& selector, QObject* parent = nullptr);
    ~BoardBridge() override;

    // Opens and locks the board and connects to the broker; false when the board cannot be
    // opened or another program holds it.
    bool start();
    QString name() const { return m_name; }
    DeviceEntry board() const;
    // The first acknowledgment is in and its states published.
    bool isOnline() const { return m_online; }
    QString openFailure() const;
    // After start() failed on the lock: who holds the board ("trellane (pid 1234)").
    QString holder() const { return m_holder; }

signals:
    void onlineChanged(bool online);

private:
    QString topic(const QString& suffix) const;
    void onConnected();
    void onMessage(const QByteArray& topic, const QByteArray& payload, bool retained);
    void onChannelSet(const QByteArray& topic, const QByteArray& payload, int channel);
    void onImageSet(const QByteArray& topic, const QByteArray& payload);
    void onSelfTestRun(const QByteArray& topic, const QByteArray& payload);
    void onAcknowledged(const Payload& payload);
    void onSelfTestFinished(const SelfTestResult& result);
    bool lockBoard();
    void learnBoard();
    void recordResult(const SelfTestResult& result);
    void writeImage();
    void command(const Payload& image, const QByteArray& topic, const QByteArray& payload);
    void publishStates(bool all);
    void publishState(int channel);
    void publishImageState();
    void publishImageStateNow();
    void setOnline(bool online);
    void refuse(const QByteArray& topic, const QByteArray& payload, QLatin1StringView reason,
                const QString& detail, int code = 0);

    const ServiceConfig& m_config;
    QString m_name;
    QString m_selector;
    BoardLock m_lock;
    QString m_holder;
    BoardSession* m_session;
    MqttClient* m_client;
    BackgroundStore* m_store = nullptr; // with a store configured
    QTimer* m_writeTimer;               // the burst's one write, on the next turn of the event loop
    QTimer* m_imageTimer;               // the last image/state of a busy period
    QTimer* m_answerTimer;              // a just-opened board's answer
    Payload m_commanded{};
    Payload m_acknowledged{};
    Payload m_published{}; // the channel states the broker holds from us
    bool m_acknowledgedKnown = false;
    bool m_online = false;
    bool m_learning = false;
    qint64 m_lastImageStateNs = 0;
    QByteArray m_pendingTopic; // the command the next write carries, for its error
    QByteArray m_pendingPayload;
    QByteArray m_lastResult; // selftest/result, published again on each connection
    std::unique_ptr<BoardSessionPort> m_port;
    std::unique_ptr<SelfTest> m_test;
};
