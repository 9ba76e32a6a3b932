// SPDX-License-Identifier: MIT
#include "JournalEvent.h"

#include <QByteArray>
#include <QJsonArray>
#include <QStringList>

#include <bit>

namespace {
QString hexOf(const Payload& data) {
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), data.size()).toHex());
}

QString joinedChannels(const QList<int>& channels) {
    QStringList parts;
    parts.reserve(channels.size());
    for (int channel : channels)
        parts << QString::number(channel);
    return parts.join(QLatin1Char(' '));
}
} // namespace

QString JournalEvent::kindName(Kind kind) {
    switch (kind) {
    case Kind::Out:
        return QStringLiteral("out");
    case Kind::In:
        return QStringLiteral("in");
    case Kind::Plug:
        return QStringLiteral("plug");
    case Kind::Unplug:
        return QStringLiteral("unplug");
    case Kind::Error:
        return QStringLiteral("error");
    }
    return {};
}

QString JournalEvent::csvHeader() {
    return QStringLiteral("time_us,kind,hex,changed");
}

QString JournalEvent::toCsvLine() const {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(monotonicUs)
        .arg(kindName(kind), hasData() ? hexOf(data) : QString(), joinedChannels(changed()));
}

QJsonObject JournalEvent::toJson() const {
    QJsonArray channels;
    for (int channel : changed())
        channels.append(channel);
    QJsonObject object{{QStringLiteral("time_us"), monotonicUs},
                       {QStringLiteral("kind"), kindName(kind)},
                       {QStringLiteral("hex"), hasData() ? hexOf(data) : QString()},
                       {QStringLiteral("changed"), channels}};
    if (errorCode != 0)
        object.insert(QStringLiteral("errorCode"), errorCode);
    if (!text.isEmpty())
        object.insert(QStringLiteral("text"), text);
    return object;
}

QList<int> JournalEvent::changed() const {
    QList<int> channels;
    for (int channel = 0; channel < PayloadChannels; ++channel) {
        if (channelOn(changedMask, channel))
            channels.append(channel);
    }
    return channels;
}

int JournalEvent::changedCount() const {
    int count = 0;
    for (quint8 byte : changedMask)
        count += std::popcount(byte);
    return count;
}
