// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>

// One thing that happened on the link: a write, an acknowledgment, a plug, an unplug, an error.
struct JournalEvent {
    enum class Kind { Out, In, Plug, Unplug, Error };

    qint64 monotonicUs = 0;
    Kind kind = Kind::Out;
    Payload data{}; // out and in only
    // Channels that differ from the previous event of the same direction, one bit each: a
    // full journal of all-toggling reports stays at a few megabytes.
    std::array<quint8, PayloadChannels / 8> changedMask{};
    int errorCode = 0; // error only: the system's code
    QString text;      // plug/unplug: the device; error: what failed

    static QString kindName(Kind kind);
    // Columns shared by every CSV of events: time_us,kind,hex,changed
    static QString csvHeader();
    // hex: 128 lower-case hex digits for out and in, empty otherwise; changed: joined by ' '.
    QString toCsvLine() const;
    // {"time_us", "kind", "hex", "changed": [..]} plus "errorCode" and "text" when set.
    QJsonObject toJson() const;
    bool hasData() const { return kind == Kind::Out || kind == Kind::In; }
    QList<int> changed() const;
    int changedCount() const;
};
