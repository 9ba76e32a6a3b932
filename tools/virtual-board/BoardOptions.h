// SPDX-License-Identifier: MIT
#pragma once

#include "AckFaults.h"
#include "BoardLayout.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class Messages;

// What the board is and does, from the command line.
struct BoardOptions {
    struct Flood {
        double ratePerSecond = 0; // 0: as fast as the kernel takes them
        std::optional<std::uint64_t> count;
        std::optional<std::chrono::milliseconds> duration;
    };

    std::string name = board::defaultName;
    std::uint16_t vendor = board::defaultVendor;
    std::uint16_t product = board::defaultProduct;
    std::uint16_t version = board::defaultVersion;
    std::string serial; // the kernel's "uniq": what hidapi reports as the serial number
    bool echo = true;
    AckFaults::Settings faults;
    bool print = false;
    bool help = false;
    std::vector<std::vector<std::uint8_t>> reportsToSend; // each padded to the payload size
    std::optional<Flood> flood;
    std::optional<std::chrono::milliseconds> unplugAfter;
    std::optional<std::chrono::milliseconds> replugAfter;
    int cycles = 1;
    std::optional<std::chrono::milliseconds> duration;

    struct UsageError {
        std::string message;
    };
    using ParseResult = std::variant<BoardOptions, UsageError>;
    static ParseResult parse(int argc, char** argv, const Messages& messages);
};
