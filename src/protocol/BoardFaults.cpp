// SPDX-License-Identifier: MIT
#include "BoardFaults.h"

// A second colon lands in the right half, where parseChannel refuses it. "3:5" gives {3, 5}; "3:3"
// gives nothing.
std::optional<std::pair<int, int>> BoardFaults::parseCouple(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const int from = parseChannel(text.substr(0, colon));
    const int to = parseChannel(text.substr(colon + 1));
    if (from < 0 || to < 0 || from == to)
        return std::nullopt;
    return std::pair{from, to};
}

FaultyBoard::FaultyBoard(const BoardFaults& faults)
    : m_faults(faults)
    , m_random(faults.seed) {}

Payload FaultyBoard::acknowledgment(std::span<const std::uint8_t> command) const {
    Payload ack = payloadOf(command);
    // Couples test the command, not ack, so they do not chain: with 1:2 and 2:3, commanding only 1
    // sets 1 and 2.
    for (const auto& [from, to] : m_faults.couples) {
        if (channelOn(command, from))
            setChannel(ack, to, true);
    }
    for (int channel : m_faults.stuckLow)
        setChannel(ack, channel, false);
    for (int channel : m_faults.stuckHigh)
        setChannel(ack, channel, true);
    return ack;
}

// splitmix64: small, and the same sequence on every platform and standard library.
bool FaultyBoard::dropNext() {
    if (m_faults.dropAcksPercent <= 0)
        return false;
    std::uint64_t z = (m_random += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // z % 100 runs from 0 to 99: a share of 25 drops on 0 to 24, and 100 drops every time.
    return int(z % 100) < m_faults.dropAcksPercent;
}

std::vector<FaultyBoard::Answer> FaultyBoard::answer(std::span<const std::uint8_t> command) {
    // A dropped answer leaves m_previous as it was, so a later first stage repeats the last
    // acknowledgment really sent.
    if (m_faults.noEcho || dropNext())
        return {};
    const Payload ack = acknowledgment(command);
    std::vector<Answer> answers;
    if (m_faults.ackStagesMs > 0)
        answers.push_back({m_faults.ackDelayMs, m_previous});
    // With a delay of 20 and stages of 5, the previous payload goes at 20 ms and this one at 25.
    answers.push_back({m_faults.ackDelayMs + m_faults.ackStagesMs, ack});
    m_previous = ack;
    return answers;
}
