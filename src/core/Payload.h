#pragma once

#include <QtGlobal>

#include <array>

// One report's 64 data bytes, without the report ID. Channel n is bit n % 8 of byte n / 8.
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

// A payload with every byte set to value.
constexpr Payload filledPayload(quint8 value) {
    Payload payload{};
    payload.fill(value);
    return payload;
}
