// SPDX-License-Identifier: MIT
#pragma once

#include "BoardLayout.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// A faulty board's answers: which acknowledgment a command gets, and which acknowledgments are
// lost. Drops follow a seeded generator, so a run with the same seed drops the same reports.
class AckFaults {
public:
    using Payload = std::array<std::uint8_t, board::payloadSize>;

    struct Settings {
        std::bitset<board::channelCount> stuckLow;
        std::bitset<board::channelCount> stuckHigh;
        std::vector<std::pair<int, int>> couples; // A:B: B acknowledges B's command OR A's
        std::chrono::milliseconds ackDelay{0};
        int dropPercent = 0;
        std::uint64_t seed = 1;

        bool any() const {
            return stuckLow.any() || stuckHigh.any() || !couples.empty() || ackDelay.count() > 0 ||
                   dropPercent > 0;
        }
    };

    explicit AckFaults(const Settings& settings);

    // Couplings read the command as sent; a stuck channel stays stuck whatever it is coupled to.
    Payload acknowledgment(std::span<const std::uint8_t> command) const;
    // Whether the next acknowledgment is lost; each call draws once.
    bool dropNext();
    std::chrono::milliseconds delay() const { return m_settings.ackDelay; }

private:
    std::uint64_t nextRandom();

    Settings m_settings;
    std::uint64_t m_state;
};
