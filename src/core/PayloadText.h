// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"

#include <QList>
#include <QString>

#include <optional>

// How payloads and channel lists read as text: on the command line, in its output and in the
// service's messages.
namespace PayloadText {

QList<int> channelsOn(const Payload& payload);

// 128 lowercase hex digits, byte 0 first.
QString toHex(const Payload& payload);
// Exactly 128 hex digits, either case; nothing otherwise.
std::optional<Payload> fromHex(const QString& text);

// "0 5 17", or "-" for none.
QString channelList(const QList<int>& channels);
} // namespace PayloadText
