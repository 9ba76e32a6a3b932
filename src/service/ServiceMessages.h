// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "SelfTest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the service reads from and writes to the broker, apart from the connection: payloads
// are outside input, parsed without trusting their size, encoding or types.
class ServiceMessages {
    Q_DECLARE_TR_FUNCTIONS(ServiceMessages)
public:
    // Payloads above this are refused before they are parsed.
    static constexpr qsizetype MaxPayloadBytes = 4096;
    // Bytes of a refused payload repeated in its error message.
    static constexpr qsizetype EchoedBytes = 200;

    // What a message's topic asks of the board whose topics start with base ("trellane/SA/").
    struct CommandTopic {
        enum class Kind { ChannelSet, ImageSet, SelfTestRun, UnknownChannel, Unknown };
        Kind kind = Kind::Unknown;
        int channel = -1; // ChannelSet
    };
    static CommandTopic parseTopic(const QByteArray& base, const QByteArray& topic);

    enum class ChannelCommand { On, Off, Toggle, PublishState };
    // "ON", "OFF", "TOGGLE" (any case), or empty for the state again.
    static std::optional<ChannelCommand> parseChannelCommand(const QByteArray& payload);

    // {"on":[3,17,40]} or {"hex":"<128 hex digits>"}; on failure, *why says what is wrong.
    static std::optional<Payload> parseImage(const QByteArray& payload, QString* why);

    // A JSON object whose keys override the defaults: timeoutMs, repeat, sequence ("full" or
    // "short"), settleMs. Empty: the defaults.
    static std::optional<SelfTestOptions>
    parseSelfTestOptions(const QByteArray& payload, const SelfTestOptions& defaults, QString* why);

    // Printable ASCII as is, backslash and every other byte as \xNN; at most limit bytes, then "…".
    static QString escaped(const QByteArray& bytes, qsizetype limit = EchoedBytes);

    // The reasons of error messages.
    static constexpr QLatin1StringView UnknownChannel{"unknown-channel"};
    static constexpr QLatin1StringView UnknownTopic{"unknown-topic"};
    static constexpr QLatin1StringView UnknownBoard{"unknown-board"};
    static constexpr QLatin1StringView BadPayload{"bad-payload"};
    static constexpr QLatin1StringView WriteFailed{"write-failed"};
    static constexpr QLatin1StringView Busy{"busy"};
    static constexpr QLatin1StringView RetainedCommand{"retained-command"};
    static constexpr QLatin1StringView NoAnswer{"no-answer"};

    // {"topic", "payload" (escaped), "payloadBytes", "reason", "detail", "code" (a system error
    // code; 0 when none)}.
    static QByteArray errorJson(const QByteArray& topic, const QByteArray& payload,
                                QLatin1StringView reason, const QString& detail, int code = 0);
    // {"commanded": hex, "acknowledged": hex, "differ": [channels]}.
    static QByteArray imageStateJson(const Payload& commanded, const Payload& acknowledged);

private:
    static std::optional<QJsonObject> parseObject(const QByteArray& payload, QString* why);
};
