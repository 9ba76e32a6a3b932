// SPDX-License-Identifier: MIT
#pragma once
// The identity and report layout of the virtual board, as a real board presents them over USB.

#include "BoardProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace virtualboard {

inline constexpr std::uint16_t defaultVendor = 0x1234;
inline constexpr std::uint16_t defaultProduct = 0x0001;
inline constexpr std::uint16_t defaultVersion = 0x0100;
inline constexpr const char* defaultName = "Veltrac USB 256";

// Every input and output report is a Payload (BoardProtocol.h); the board numbers no reports,
// so they carry no report-ID byte on this side of the kernel.

// Vendor-defined collection: one 64-byte input report and one 64-byte output report.
inline constexpr auto reportDescriptor = std::to_array<std::uint8_t>({
    0x06, 0x00, 0xFF, // Usage Page (vendor-defined 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x02,       //   Usage (2)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x09, 0x03,       //   Usage (3)
    0x95, 0x40,       //   Report Count (64)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
});

// Where a flood report holds its number (little-endian), besides bytes 0-3: bytes 0-31 are
// the channels, so a reader that shows them still finds the number intact after them.
inline constexpr std::size_t floodNumberOffset = 32;

// The last report of a flood, so a reader knows it has seen everything that was sent.
inline constexpr std::uint8_t floodEndByte = 0xA5;

} // namespace virtualboard
