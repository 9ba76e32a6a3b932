// SPDX-License-Identifier: MIT
// A message as trellaned receives it from the broker: its topic, a zero byte, its payload. The
// topic is sorted and the payload parsed by the functions BoardBridge calls; whatever arrives,
// an accepted command is within the board's channels and options, and the error message that
// names a refused one is JSON whose texts are plain.
#include "FuzzCheck.h"
#include "PayloadText.h"
#include "ServiceMessages.h"

#include <QJsonDocument>
#include <QJsonObject>

using FuzzCheck::require;

namespace {
void checkOptions(const SelfTestOptions& options) {
    require(options.timeoutMs >= 1 && options.timeoutMs <= 60000, "self-test timeout in range");
    require(options.repeat >= 1 && options.repeat <= 1000, "self-test repeat in range");
    require(options.settleMs >= 0 && options.settleMs <= 60000, "self-test settle in range");
}

void checkErrorJson(const QByteArray& topic, const QByteArray& payload, const QString& detail) {
    const QByteArray json =
        ServiceMessages::errorJson(topic, payload, ServiceMessages::BadPayload, detail);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    require(error.error == QJsonParseError::NoError, "the error message is JSON");
    require(FuzzCheck::plainText(object.value(QLatin1String("detail")).toString()),
            "the reason is plain text");
    for (const char* key : {"topic", "payload"}) {
        const QString text = object.value(QLatin1String(key)).toString();
        require(FuzzCheck::plainText(text), "topic and payload echoed as plain text");
        // \xNN for each byte at worst, then the ellipsis.
        require(text.size() <= ServiceMessages::EchoedBytes * 4 + 1, "the echo is bounded");
    }
    require(object.value(QLatin1String("payloadBytes")).toInteger() == payload.size(),
            "the payload's size as it arrived");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = FuzzCheck::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QByteArray topic = cut < 0 ? input : input.left(cut);
    const QByteArray payload = cut < 0 ? QByteArray() : input.mid(cut + 1);

    using Kind = ServiceMessages::CommandTopic::Kind;
    const auto command = ServiceMessages::parseTopic(QByteArrayLiteral("trellane/SA/"), topic);
    QString why;
    switch (command.kind) {
    case Kind::ChannelSet:
        require(command.channel >= 0 && command.channel < PayloadChannels, "a board's channel");
        ServiceMessages::parseChannelCommand(payload);
        break;
    case Kind::ImageSet:
        if (const auto image = ServiceMessages::parseImage(payload, &why)) {
            // What the service publishes of it reads back as the same image.
            const QByteArray hex = "{\"hex\":\"" + PayloadText::toHex(*image).toLatin1() + "\"}";
            QString again;
            require(ServiceMessages::parseImage(hex, &again) == image, "the image round trips");
        } else {
            require(!why.isEmpty(), "a refused image says why");
        }
        break;
    case Kind::SelfTestRun: {
        const SelfTestOptions defaults;
        if (const auto options = ServiceMessages::parseSelfTestOptions(payload, defaults, &why))
            checkOptions(*options);
        else
            require(!why.isEmpty(), "refused options say why");
        break;
    }
    case Kind::UnknownChannel:
    case Kind::Unknown:
        break;
    }
    checkErrorJson(topic, payload, why);
    return 0;
}
