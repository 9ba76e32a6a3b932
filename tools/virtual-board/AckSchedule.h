// SPDX-License-Identifier: MIT
#pragma once

#include "BoardFaults.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace virtualboard {

// The acknowledgments the board owes, each sent when it falls due: the board protocol's fault
// model put on the clock. Reports fall due in time order, whatever command they answer.
class AckSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit AckSchedule(const BoardFaults& faults);

    // A command arrived (its payload, without report ID).
    void command(std::span<const std::uint8_t> payload, Clock::time_point now);
    // The next acknowledgment due by `now`, taken off the schedule.
    std::optional<Payload> takeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;
    // A board pulled out answers nothing more.
    void clear() { m_pending.clear(); }

private:
    struct Pending {
        Clock::time_point due;
        Payload payload;
    };

    FaultyBoard m_board;
    std::deque<Pending> m_pending; // by due time, then in the order they were made
};

} // namespace virtualboard
