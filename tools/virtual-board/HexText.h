// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace virtualboard {

// Hexadecimal text of report bytes, both ways.
class HexText {
public:
    // "00 01 ff", "0001ff" or "00:01:ff"; nullopt on anything else or an odd digit count.
    static std::optional<std::vector<std::uint8_t>> parse(std::string_view text);
    // Two lower-case digits per byte, separated by single spaces.
    static std::string format(std::span<const std::uint8_t> bytes);
};

} // namespace virtualboard
