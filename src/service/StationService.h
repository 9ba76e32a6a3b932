// SPDX-License-Identifier: MIT
#pragma once

#include "MqttClient.h"
#include "ServiceConfig.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class BoardBridge;
class HidBackend;
class QTimer;

// trellaned's work: a BoardBridge for each board present (or each the configuration names) as
// it appears, and the service's own topics, <prefix>/service/<host name>/availability and
// .../boards, on a connection whose will says "Offline".
class StationService : public QObject {
    Q_OBJECT
public:
    // The backend outlives the service.
    StationService(HidBackend& backend, const ServiceConfig& config, QObject* parent = nullptr);
    ~StationService() override;

    void start();
    QString hostName() const { return m_hostName; }
    QList<BoardBridge*> bridges() const { return m_bridges; }

signals:
    void boardsChanged();

private:
    QString topic(const QString& suffix) const;
    void onConnected();
    void rescan();
    void logBoards(const QStringList& present);
    void publishBoards();
    // Commands to boards no bridge serves, and the other stations' lists of boards.
    void onMessage(const QByteArray& topic, const QByteArray& payload, bool retained);
    void noteOtherStation(const QString& host, const QByteArray& what, const QByteArray& payload);
    bool servedElsewhere(const QString& name) const;

    MqttClient::Library m_library;
    HidBackend& m_backend;
    ServiceConfig m_config;
    QString m_hostName;
    MqttClient* m_client;
    QList<BoardBridge*> m_bridges;
    QStringList m_warned;           // serials already reported as shared
    QHash<QString, QString> m_held; // boards another program holds: name, holder
    QTimer* m_lockRetry;
    QStringList m_present;                     // the boards' names at the last scan
    QStringList m_logged;                      // boards whose absence or exclusion was said once
    bool m_idleLogged = false;                 // "no board to serve" said
    QHash<QString, QStringList> m_otherBoards; // other stations' boards, by host
    QStringList m_otherOffline;                // other stations that said "Offline"
};
