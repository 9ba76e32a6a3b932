// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceEntry.h"
#include "SelfTestResult.h"

#include <QString>

// One self-test as the store keeps it: the result, the board, and who ran it where.
struct RunRecord {
    static constexpr int MaxNoteLength = 1000; // characters

    qint64 id = 0;         // given by the store when recorded
    SelfTestResult result; // its latency keeps the figures, not each sample
    DeviceEntry board;     // path, serial number, physical port, product string
    QString station;       // host name
    QString operatorName;  // login name; empty where the configuration says not to record it
    QString toolName, toolVersion;
    QString note; // the user's free text: a lot or work-order number

    // This host and, when allowed, the login name of the user running the program.
    static RunRecord here(const SelfTestResult& result, const DeviceEntry& board,
                          const QString& toolName, const QString& toolVersion, const QString& note,
                          bool recordOperator);
    // How the board is chosen again: serial:S, else port:P, else its path.
    QString boardKey() const;
};
