// SPDX-License-Identifier: MIT
#pragma once

#include "MqttClient.h"
#include "SelfTest.h"
#include "StoreLocation.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

// The service's settings: /etc/trellane/trellaned.conf (key = value lines; '#' or ';' starts a
// comment line), each key also an option --key value, the command line winning.
struct ServiceConfig {
    Q_DECLARE_TR_FUNCTIONS(ServiceConfig)
public:
    static constexpr const char* DefaultFile = "/etc/trellane/trellaned.conf";

    MqttSettings mqtt;
    QString passwordFile;
    QString prefix = QStringLiteral("trellane");
    QStringList boards;                 // topic names; empty: every board
    int imageIntervalMs = 50;           // image/state at most this often
    int openTimeoutMs = 1000;           // a just-opened board's first acknowledgment
    SelfTestOptions selfTest;           // what selftest/run does without options
    std::optional<StoreLocation> store; // where self-test results are recorded; nothing: nowhere
    int lockRetryMs = 2000;             // how often a board another program holds is tried again

    // What the command line asks for instead of running.
    enum class Request { Run, Help, Version };

    // The file's and the command line's settings. On failure: nothing, and *error names the key
    // and where it was set ("file:line: key: ..." or "--key: ..."); or nothing and *request
    // says --help or --version was given.
    // arguments: without the program's name.
    static std::optional<ServiceConfig> load(const QStringList& arguments, QString* error,
                                             Request* request = nullptr);
    static QString helpText();
    static QString versionText();
};
