// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <array>

// One report's 64 data bytes, without the report ID. Channel n is bit n % 8 of byte n / 8, so
// the channels fill the first 32 bytes.
using Payload = std::array<quint8, 64>;

inline constexpr int PayloadChannels = 256;

constexpr bool channelOn(const Payload& payload, int channel) {
    return channel >= 0 && channel < PayloadChannels &&
           (payload[std::size_t(channel / 8)] >> (channel % 8) & 1) != 0;
}

constexpr void setChannel(Payload& payload, int channel, bool on) {
    if (channel < 0 || channel >= PayloadChannels)
        return;
    const auto mask = quint8(1u << (channel % 8));
    quint8& byte = payload[std::size_t(channel / 8)];
    byte = on ? quint8(byte | mask) : quint8(byte & ~mask);
}

// Every channel byte (the first 32) set to value; the bytes past the channels stay 0.
constexpr Payload channelPattern(quint8 value) {
    Payload payload{};
    for (int i = 0; i < PayloadChannels / 8; ++i)
        payload[std::size_t(i)] = value;
    return payload;
}

// Whether two payloads carry the same channel states; the bytes past the channels do not count.
constexpr bool sameChannels(const Payload& a, const Payload& b) {
    for (int i = 0; i < PayloadChannels / 8; ++i) {
        if (a[std::size_t(i)] != b[std::size_t(i)])
            return false;
    }
    return true;
}
