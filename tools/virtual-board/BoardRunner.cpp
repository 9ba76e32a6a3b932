// SPDX-License-Identifier: MIT
#include "BoardRunner.h"

#include "BoardLayout.h"
#include "HexText.h"
#include "Messages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <poll.h>
#include <sys/signalfd.h>

namespace virtualboard {

namespace {

// With no rate limit, send this many flood reports between two looks at the kernel's events.
constexpr std::uint64_t floodBurst = 256;
// The kernel tells us of an open before hidraw lists the new reader: what we sent at once
// could reach nobody.
constexpr auto openSettle = std::chrono::milliseconds(50);
// How soon to offer a report again to a device no host has configured yet.
constexpr auto inputRetry = std::chrono::milliseconds(10);
// A pause before the flood's last report, so a reader that fell behind has room for it. A
// reader starved for longer (a loaded emulated machine) may still find hidraw's queue full
// and lose it, so it is sent again, a second apart.
constexpr auto floodFinalPause = std::chrono::milliseconds(200);
constexpr auto floodFinalRepeat = std::chrono::seconds(1);
constexpr int floodFinals = 3;

Payload floodReport(std::uint64_t number) {
    Payload report{};
    report.fill(static_cast<std::uint8_t>(number));
    for (std::size_t i = 0; i < 4; ++i) {
        report[i] = static_cast<std::uint8_t>(number >> (8 * i));
        report[floodNumberOffset + i] = report[i];
    }
    return report;
}

} // namespace

BoardRunner::BoardRunner(BoardTransport& board, const BoardOptions& options,
                         const Messages& messages)
    : m_board(board)
    , m_options(options)
    , m_messages(messages)
    , m_acks(options.faults) {}

bool BoardRunner::fail(std::string message) {
    std::cerr << "trellane-virtual-board: " << message << std::endl;
    m_stop = true;
    return false;
}

void BoardRunner::print(std::string_view line) {
    if (!m_options.print)
        return;
    std::cout << line << std::endl; // flushed: a test reads it as it comes
}

bool BoardRunner::setUpSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&set, signal);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        return fail(m_messages.failed(m_messages.actionSignals(), errno));
    // A reader that went away must not kill the board in the middle of a line.
    std::signal(SIGPIPE, SIG_IGN);
    m_signals.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_signals.valid())
        return fail(m_messages.failed(m_messages.actionSignals(), errno));
    return true;
}

bool BoardRunner::handleSignals() {
    signalfd_siginfo info{};
    while (::read(m_signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGUSR1) {
            m_stop = true;
            return true;
        }
        if (!(m_board.plugged() ? unplug() : plugIn()))
            return false;
    }
    return true;
}

bool BoardRunner::sendInput(std::span<const std::uint8_t> payload) {
    Payload report{};
    std::copy_n(payload.begin(), std::min(payload.size(), report.size()), report.begin());
    m_pendingInput.push_back(report);
    return flushInput();
}

// Sends what the host will take now; the rest waits for POLLOUT, in order.
bool BoardRunner::flushInput() {
    m_retryInputAt.reset();
    while (!m_pendingInput.empty()) {
        const int error = m_board.sendInput(m_pendingInput.front());
        if (error == EAGAIN)
            return true;
        if (error == ESHUTDOWN) {
            m_retryInputAt = Clock::now() + inputRetry;
            return true;
        }
        if (error != 0)
            return fail(m_messages.failed(m_messages.actionWrite(m_board.devicePath()), error));
        m_pendingInput.pop_front();
    }
    return true;
}

bool BoardRunner::plugIn() {
    const int error = m_board.plugIn();
    if (error != 0)
        return fail(m_messages.failed(m_messages.actionCreate(), error));
    print("plugged");
    m_flood = FloodState{};
    m_replugAt.reset();
    // Without word of a reader, send at once: the host takes the reports when it polls.
    if (!m_board.tellsOpens())
        m_sendAt = Clock::now();
    if (m_options.unplugAfter && m_cyclesDone < m_options.cycles)
        m_unplugAt = Clock::now() + *m_options.unplugAfter;
    return true;
}

bool BoardRunner::unplug() {
    m_unplugAt.reset();
    m_sendAt.reset();
    m_flood = FloodState{};
    m_acks.clear();
    m_pendingInput.clear(); // what the board had not sent yet goes with the cable
    m_retryInputAt.reset();
    const int error = m_board.unplug();
    if (error != 0)
        return fail(m_messages.failed(m_messages.actionDestroy(), error));
    print("unplugged");
    return true;
}

void BoardRunner::onOpened() {
    print("open");
    if (!m_sendAt)
        m_sendAt = Clock::now() + openSettle;
}

bool BoardRunner::sendOnOpen() {
    for (const auto& report : m_options.reportsToSend) {
        if (!sendInput(report))
            return false;
    }
    if (m_options.flood && !m_flood.startedThisPlug) {
        m_flood.startedThisPlug = true;
        m_flood.active = true;
        m_flood.start = Clock::now();
        if (m_options.flood->duration)
            m_flood.end = m_flood.start + *m_options.flood->duration;
    }
    return true;
}

bool BoardRunner::handleEvent(const BoardTransport::Event& event) {
    using Kind = BoardTransport::Event::Kind;
    switch (event.kind) {
    case Kind::Open:
        onOpened();
        return true;
    case Kind::Close:
        print("close");
        return true;
    case Kind::Output: {
        print("out " + HexText::format(event.payload));
        return acknowledge(event.payload);
    }
    case Kind::GetReport: {
        // No feature or input reports to fetch: refuse at once so the caller never waits.
        const int error = m_board.refuseGetReport(event.requestId);
        return error == 0 ||
               fail(m_messages.failed(m_messages.actionWrite(m_board.devicePath()), error));
    }
    case Kind::SetReport: {
        const int error = m_board.refuseSetReport(event.requestId);
        return error == 0 ||
               fail(m_messages.failed(m_messages.actionWrite(m_board.devicePath()), error));
    }
    case Kind::Start:
    case Kind::Stop:
    case Kind::Other:
        return true;
    }
    return true;
}

bool BoardRunner::acknowledge(std::span<const std::uint8_t> command) {
    const auto now = Clock::now();
    m_acks.command(command, now);
    return sendAcksDue(now);
}

bool BoardRunner::sendAcksDue(Clock::time_point now) {
    while (const auto ack = m_acks.takeDue(now)) {
        if (!sendInput(*ack))
            return false;
    }
    return true;
}

bool BoardRunner::sendFloodDue(Clock::time_point now) {
    if (!m_board.plugged())
        return true;
    if (m_flood.finalAt && now >= *m_flood.finalAt) {
        if (++m_flood.finalsSent < floodFinals)
            m_flood.finalAt = now + floodFinalRepeat;
        else
            m_flood.finalAt.reset();
        Payload last{};
        last.fill(floodEndByte);
        return sendInput(last);
    }
    if (!m_flood.active)
        return true;
    const auto& flood = *m_options.flood;
    const bool timeUp = m_flood.end && now >= *m_flood.end;
    const bool countReached = flood.count && m_flood.sent >= *flood.count;
    if (timeUp || countReached) {
        m_flood.active = false;
        m_flood.end.reset();
        m_flood.finalAt = now + floodFinalPause;
        return true;
    }
    std::uint64_t due = m_flood.sent + floodBurst;
    if (flood.ratePerSecond > 0) {
        const std::chrono::duration<double> elapsed = now - m_flood.start;
        due = static_cast<std::uint64_t>(elapsed.count() * flood.ratePerSecond) + 1;
    }
    if (flood.count)
        due = std::min(due, *flood.count);
    while (m_flood.sent < due && m_pendingInput.empty()) {
        if (!sendInput(floodReport(m_flood.sent)))
            return false;
        ++m_flood.sent;
    }
    return true;
}

bool BoardRunner::runTimers(Clock::time_point now) {
    if (m_endAt && now >= *m_endAt) {
        m_stop = true;
        return true;
    }
    if (m_unplugAt && now >= *m_unplugAt) {
        ++m_cyclesDone;
        if (!unplug())
            return false;
        if (m_options.replugAfter)
            m_replugAt = now + *m_options.replugAfter;
    }
    if (m_replugAt && now >= *m_replugAt) {
        if (!plugIn())
            return false;
    }
    if (m_retryInputAt && now >= *m_retryInputAt && !flushInput())
        return false;
    if (m_sendAt && now >= *m_sendAt) {
        m_sendAt.reset();
        if (!sendOnOpen())
            return false;
    }
    return sendAcksDue(now) && sendFloodDue(now);
}

int BoardRunner::pollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](const std::optional<Clock::time_point>& at) {
        if (at && (!next || *at < *next))
            next = at;
    };
    consider(m_endAt);
    consider(m_unplugAt);
    consider(m_replugAt);
    consider(m_sendAt);
    consider(m_flood.finalAt);
    consider(m_retryInputAt);
    consider(m_acks.nextDue());
    // While the host has reports pending, the next flood report waits for POLLOUT.
    if (m_flood.active && m_pendingInput.empty()) {
        consider(m_flood.end);
        const auto& flood = *m_options.flood;
        if (flood.ratePerSecond <= 0 || (flood.count && m_flood.sent >= *flood.count))
            return 0;
        const auto nextReport =
            m_flood.start +
            std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>((m_flood.sent) / flood.ratePerSecond));
        consider(nextReport);
    } else if (m_flood.active) {
        consider(m_flood.end);
    }
    if (!next)
        return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

int BoardRunner::run() {
    if (!setUpSignals())
        return 1;
    if (m_options.duration)
        m_endAt = Clock::now() + *m_options.duration;
    if (!plugIn())
        return 1;
    bool ok = true;
    while (ok && !m_stop) {
        const bool waitToSend = !m_pendingInput.empty() && !m_retryInputAt;
        const short boardEvents = waitToSend ? POLLIN | POLLOUT : POLLIN;
        std::array<pollfd, 2> fds{pollfd{m_board.fd(), boardEvents, 0},
                                  pollfd{m_signals.get(), POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), pollTimeout(Clock::now()));
        if (ready < 0 && errno != EINTR) {
            fail(m_messages.failed(m_messages.actionRead(m_board.devicePath()), errno));
            return 1;
        }
        if (ready > 0 && (fds[1].revents & POLLIN))
            ok = handleSignals();
        if (ok && !m_stop && ready > 0 && (fds[0].revents & POLLIN)) {
            BoardTransport::Event event;
            const int error = m_board.readEvent(event);
            if (error != 0 && error != EAGAIN && error != EINTR)
                ok = fail(m_messages.failed(m_messages.actionRead(m_board.devicePath()), error));
            else if (error == 0)
                ok = handleEvent(event);
        }
        if (ok && !m_stop && ready > 0 && (fds[0].revents & POLLOUT))
            ok = flushInput();
        if (ok && !m_stop)
            ok = runTimers(Clock::now());
    }
    if (m_board.plugged() && !unplug())
        return 1;
    return ok ? 0 : 1;
}

} // namespace virtualboard
