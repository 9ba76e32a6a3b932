// SPDX-License-Identifier: MIT
#include "AckSchedule.h"

#include <algorithm>

namespace virtualboard {

AckSchedule::AckSchedule(const BoardFaults& faults)
    : m_board(faults) {}

void AckSchedule::command(std::span<const std::uint8_t> payload, Clock::time_point now) {
    for (const FaultyBoard::Answer& answer : m_board.answer(payload)) {
        const Pending pending{now + std::chrono::milliseconds(answer.afterMs), answer.payload};
        const auto at = std::upper_bound(
            m_pending.begin(), m_pending.end(), pending.due,
            [](Clock::time_point due, const Pending& other) { return due < other.due; });
        m_pending.insert(at, pending);
    }
}

std::optional<Payload> AckSchedule::takeDue(Clock::time_point now) {
    if (m_pending.empty() || m_pending.front().due > now)
        return std::nullopt;
    const Payload payload = m_pending.front().payload;
    m_pending.pop_front();
    return payload;
}

std::optional<AckSchedule::Clock::time_point> AckSchedule::nextDue() const {
    if (m_pending.empty())
        return std::nullopt;
    return m_pending.front().due;
}

} // namespace virtualboard
