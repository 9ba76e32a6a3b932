// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// How a faulty board misbehaves when it acknowledges a command: the one description that the
// simulated board, the virtual board and their users all read.
struct BoardFaults {
    std::vector<int> stuckLow;  // always acknowledged 0
    std::vector<int> stuckHigh; // always acknowledged 1
    // A:B: B's acknowledgment is B's command OR A's command (before stuck channels apply).
    std::vector<std::pair<int, int>> couples;
    int ackDelayMs = 0;      // each acknowledgment is sent this long after the command
    int dropAcksPercent = 0; // this share of acknowledgments is never sent
    bool noEcho = false;     // no acknowledgment at all
    // Each acknowledgment comes in two reports: first the previous acknowledgment, then this
    // long after it the final one, as relay contacts or a slow input scan settle.
    int ackStagesMs = 0;
    std::uint64_t seed = 1; // of the drops

    static constexpr int MaxDelayMs = 60'000;

    // "A:B", two different channels; nothing otherwise.
    static std::optional<std::pair<int, int>> parseCouple(std::string_view text);

    bool operator==(const BoardFaults&) const = default;
};

// One faulty board's answers, command after command. Drops follow a seeded generator, so a run
// with the same seed drops the same reports on every platform.
class FaultyBoard {
public:
    struct Answer {
        int afterMs = 0; // from the command
        Payload payload{};
    };

    explicit FaultyBoard(const BoardFaults& faults = {});

    // The reports a command gets, in the order they are sent: none, one, or two in stages.
    // The command is the payload that arrived, without its report ID.
    std::vector<Answer> answer(std::span<const std::uint8_t> command);
    // What a command's acknowledgment carries: couplings read the command as sent; a stuck
    // channel stays stuck whatever it is coupled to.
    Payload acknowledgment(std::span<const std::uint8_t> command) const;
    const BoardFaults& faults() const { return m_faults; }

private:
    bool dropNext();

    BoardFaults m_faults;
    std::uint64_t m_random;
    Payload m_previous{}; // the last acknowledgment sent
};
