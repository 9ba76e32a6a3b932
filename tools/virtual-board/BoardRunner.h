// SPDX-License-Identifier: MIT
#pragma once

#include "AckSchedule.h"
#include "BoardOptions.h"
#include "BoardTransport.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace virtualboard {

class Messages;

// Runs the board until its time is up or a signal stops it: answers what the kernel asks,
// echoes, sends, floods, and unplugs and plugs in again on schedule.
class BoardRunner {
public:
    BoardRunner(BoardTransport& board, const BoardOptions& options, const Messages& messages);

    // The process exit status: 0, or 1 after a run-time error (already printed).
    int run();

private:
    using Clock = std::chrono::steady_clock;

    bool setUpSignals();
    bool handleSignals();
    bool handleEvent(const BoardTransport::Event& event);
    void onOpened();
    bool sendOnOpen();
    bool plugIn();
    bool unplug();
    bool runTimers(Clock::time_point now);
    bool sendFloodDue(Clock::time_point now);
    bool sendInput(std::span<const std::uint8_t> payload);
    bool flushInput();
    bool acknowledge(std::span<const std::uint8_t> command);
    bool sendAcksDue(Clock::time_point now);
    int pollTimeout(Clock::time_point now) const;
    void print(std::string_view line);
    bool fail(std::string message);

    BoardTransport& m_board;
    const BoardOptions& m_options;
    const Messages& m_messages;
    UniqueFd m_signals;
    bool m_stop = false;
    int m_cyclesDone = 0;
    std::optional<Clock::time_point> m_unplugAt;
    std::optional<Clock::time_point> m_replugAt;
    std::optional<Clock::time_point> m_endAt;
    std::optional<Clock::time_point> m_sendAt; // a moment after a reader opened the board
    AckSchedule m_acks;
    // Input reports the host has not taken yet (USB: the endpoint holds one at a time).
    std::deque<Payload> m_pendingInput;
    std::optional<Clock::time_point> m_retryInputAt; // no host listening: try again then

    struct FloodState {
        bool startedThisPlug = false;
        bool active = false;
        std::uint64_t sent = 0;
        Clock::time_point start;
        std::optional<Clock::time_point> end;
        std::optional<Clock::time_point> finalAt;
        int finalsSent = 0;
    } m_flood;
};

} // namespace virtualboard
