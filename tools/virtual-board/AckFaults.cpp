// SPDX-License-Identifier: MIT
#include "AckFaults.h"

#include <algorithm>

namespace {

bool bit(std::span<const std::uint8_t> bytes, int channel) {
    const auto index = static_cast<std::size_t>(channel / 8);
    return index < bytes.size() && (bytes[index] >> (channel % 8) & 1) != 0;
}

void setBit(AckFaults::Payload& bytes, int channel, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (channel % 8));
    auto& byte = bytes[static_cast<std::size_t>(channel / 8)];
    byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

} // namespace

AckFaults::AckFaults(const Settings& settings)
    : m_settings(settings)
    , m_state(settings.seed) {}

AckFaults::Payload AckFaults::acknowledgment(std::span<const std::uint8_t> command) const {
    Payload ack{};
    // A short report acknowledges what arrived; the rest reads as zeros.
    std::copy_n(command.begin(), std::min(command.size(), ack.size()), ack.begin());
    for (const auto& [from, to] : m_settings.couples) {
        if (bit(command, from))
            setBit(ack, to, true);
    }
    for (int channel = 0; channel < board::channelCount; ++channel) {
        if (m_settings.stuckLow.test(static_cast<std::size_t>(channel)))
            setBit(ack, channel, false);
        else if (m_settings.stuckHigh.test(static_cast<std::size_t>(channel)))
            setBit(ack, channel, true);
    }
    return ack;
}

// splitmix64: small, and the same sequence on every platform and standard library.
std::uint64_t AckFaults::nextRandom() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool AckFaults::dropNext() {
    if (m_settings.dropPercent <= 0)
        return false;
    return static_cast<int>(nextRandom() % 100) < m_settings.dropPercent;
}
