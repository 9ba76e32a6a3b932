// SPDX-License-Identifier: MIT
#include "ServiceMessages.h"

#include "PayloadText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <string_view>

// Reads the service's incoming topics and payloads and builds the JSON for the way out. parseTopic
// sorts a topic by what follows base; the payload parsers give a typed value or nothing.
// parseImage and parseSelfTestOptions both go through parseObject, which limits the size and
// insists on a JSON object, and wholeNumber; on failure they put the reason in *why, which has to
// be a real pointer. errorJson and imageStateJson go the other way, with escaped turning raw bytes
// into printable text. No call keeps anything for the next.
ServiceMessages::CommandTopic ServiceMessages::parseTopic(const QByteArray& base,
                                                          const QByteArray& topic) {
    using Kind = CommandTopic::Kind;
    // base has to end with '/', because the rest is compared without a leading one: base "t/b/"
    // and topic "t/b/image/set" leave "image/set".
    if (!topic.startsWith(base))
        return {};
    const QByteArrayView rest = QByteArrayView(topic).sliced(base.size());
    if (rest == "image/set")
        return {Kind::ImageSet};
    if (rest == "selftest/run")
        return {Kind::SelfTestRun};
    const QByteArrayView prefix = "channel/";
    const QByteArrayView suffix = "/set";
    // The size test keeps prefix and suffix from sharing a slash: "channel/set" (11) begins with
    // one and ends with the other but is shorter than 8 + 4, and the length below would be -1.
    if (rest.size() < prefix.size() + suffix.size() || !rest.startsWith(prefix) ||
        !rest.endsWith(suffix))
        return {};
    const QByteArrayView number =
        rest.sliced(prefix.size(), rest.size() - prefix.size() - suffix.size());
    const int channel = parseChannel(std::string_view(number.data(), size_t(number.size())));
    // The topic has the form of a channel command, so it gets a kind of its own instead of the
    // default result for a foreign topic.
    if (channel < 0)
        return {Kind::UnknownChannel};
    return {Kind::ChannelSet, channel};
}

std::optional<ServiceMessages::ChannelCommand>
ServiceMessages::parseChannelCommand(const QByteArray& payload) {
    // Upper and lower case are alike, but blanks are not trimmed: "on" works, "on\n" gives
    // nothing. An empty payload is a request to publish the state.
    const QByteArray word = payload.toUpper();
    if (payload.isEmpty())
        return ChannelCommand::PublishState;
    if (word == "ON")
        return ChannelCommand::On;
    if (word == "OFF")
        return ChannelCommand::Off;
    if (word == "TOGGLE")
        return ChannelCommand::Toggle;
    return std::nullopt;
}

std::optional<QJsonObject> ServiceMessages::parseObject(const QByteArray& payload, QString* why) {
    // Checked before parsing, so an oversized payload costs no parse; exactly MaxPayloadBytes is
    // still accepted.
    if (payload.size() > MaxPayloadBytes) {
        *why = tr("longer than %1 bytes").arg(MaxPayloadBytes);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *why = tr("not JSON: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        *why = tr("not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

namespace {
// A JSON number that is a whole number in [low, high].
std::optional<int> wholeNumber(const QJsonValue& value, int low, int high) {
    // No conversion from other types: "3" in quotes is refused. 3.0 gives 3, while 3.5 differs
    // from its truncated value and gives nothing.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range first: converting a number past any integer's (1e300) is undefined.
    if (!(number >= low && number <= high) || number != std::trunc(number))
        return std::nullopt;
    return int(number);
}
} // namespace

std::optional<Payload> ServiceMessages::parseImage(const QByteArray& payload, QString* why) {
    const std::optional<QJsonObject> object = parseObject(payload, why);
    if (!object)
        return std::nullopt;
    // Exactly one member, and that one known: both keys together are refused, as is an extra key.
    if (object->size() != 1 ||
        !(object->contains(QLatin1String("on")) || object->contains(QLatin1String("hex")))) {
        *why = tr("expected {\"on\":[channels]} or {\"hex\":\"128 hex digits\"}");
        return std::nullopt;
    }
    if (object->contains(QLatin1String("hex"))) {
        const QJsonValue hex = object->value(QLatin1String("hex"));
        const std::optional<Payload> image =
            hex.isString() ? PayloadText::fromHex(hex.toString()) : std::nullopt;
        if (!image)
            *why = tr("\"hex\" is not a string of 128 hex digits");
        return image;
    }
    const QJsonValue on = object->value(QLatin1String("on"));
    if (!on.isArray()) {
        *why = tr("\"on\" is not an array of channels");
        return std::nullopt;
    }
    // Unlisted channels keep their zero, so {"on":[]} is valid, and a repeated channel changes
    // nothing. One bad item refuses the whole list.
    Payload image{};
    for (const QJsonValue& item : on.toArray()) {
        const std::optional<int> channel = wholeNumber(item, 0, PayloadChannels - 1);
        if (!channel) {
            *why = tr("\"on\" holds something that is not a channel from 0 to %1")
                       .arg(PayloadChannels - 1);
            return std::nullopt;
        }
        setChannel(image, *channel, true);
    }
    return image;
}

std::optional<SelfTestOptions>
ServiceMessages::parseSelfTestOptions(const QByteArray& payload, const SelfTestOptions& defaults,
                                      QString* why) {
    SelfTestOptions options = defaults;
    if (payload.trimmed().isEmpty())
        return options;
    const std::optional<QJsonObject> object = parseObject(payload, why);
    if (!object)
        return std::nullopt;
    struct NumberKey {
        const char* name;
        int low;
        int high;
        int* out;
    };
    // The pointers lead into the local options, so a refused payload leaves the caller's defaults
    // untouched. ServiceConfig::load checks the same three settings with the same ranges; change
    // both together.
    const NumberKey numbers[] = {{"timeoutMs", 1, 60000, &options.timeoutMs},
                                 {"repeat", 1, 1000, &options.repeat},
                                 {"settleMs", 0, 60000, &options.settleMs}};
    for (auto it = object->begin(); it != object->end(); ++it) {
        bool known = false;
        for (const NumberKey& key : numbers) {
            if (it.key() != QLatin1String(key.name))
                continue;
            known = true;
            const std::optional<int> value = wholeNumber(it.value(), key.low, key.high);
            if (!value) {
                *why = tr("\"%1\" is not a whole number from %2 to %3")
                           .arg(it.key())
                           .arg(key.low)
                           .arg(key.high);
                return std::nullopt;
            }
            *key.out = *value;
        }
        if (it.key() == QLatin1String("sequence")) {
            known = true;
            // A value of another type reads as empty text here and fails like a wrong word.
            const QString sequence = it.value().toString();
            if (sequence == QLatin1String("full")) {
                options.sequence = SelfTestSequence::Full;
            } else if (sequence == QLatin1String("short")) {
                options.sequence = SelfTestSequence::Short;
            } else {
                *why = tr("\"sequence\" is neither \"full\" nor \"short\"");
                return std::nullopt;
            }
        }
        if (!known) {
            *why = tr("unknown option \"%1\"").arg(escaped(it.key().toUtf8(), 64));
            return std::nullopt;
        }
    }
    return options;
}

QString ServiceMessages::escaped(const QByteArray& bytes, qsizetype limit) {
    QString text;
    // The limit counts input bytes; with four characters for an escaped one, 64 bytes can give 256
    // characters before the ellipsis.
    const qsizetype shown = std::min(bytes.size(), limit);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, so each "\x" in the result is an escape: a newline becomes
        // "\x0a", a backslash "\x5c".
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text.append(QLatin1Char(char(byte)));
        else
            text.append(QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')));
    }
    if (shown < bytes.size())
        text.append(QChar(0x2026));
    return text;
}

QByteArray ServiceMessages::errorJson(const QByteArray& topic, const QByteArray& payload,
                                      QLatin1StringView reason, const QString& detail, int code) {
    // payloadBytes carries the real size, since the escaped payload may be cut short.
    const QJsonObject object{{QStringLiteral("topic"), escaped(topic)},
                             {QStringLiteral("payload"), escaped(payload)},
                             {QStringLiteral("payloadBytes"), payload.size()},
                             {QStringLiteral("reason"), QString(reason)},
                             {QStringLiteral("detail"), detail},
                             {QStringLiteral("code"), code}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray ServiceMessages::imageStateJson(const Payload& commanded, const Payload& acknowledged) {
    // Channel numbers in rising order; equal images give an empty array, not an absent member.
    QJsonArray differ;
    for (int n = 0; n < PayloadChannels; ++n) {
        if (channelOn(commanded, n) != channelOn(acknowledged, n))
            differ.append(n);
    }
    const QJsonObject object{{QStringLiteral("commanded"), PayloadText::toHex(commanded)},
                             {QStringLiteral("acknowledged"), PayloadText::toHex(acknowledged)},
                             {QStringLiteral("differ"), differ}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
