// SPDX-License-Identifier: MIT
#pragma once
// What every part of the tool knows of the board's reports: plain C++, so the virtual board
// and the HID layer share it with the core without depending on either.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One report's 64 data bytes, without the report ID. Channel n is bit n % 8 of byte n / 8, so
// the channels fill the first 32 bytes.
using Payload = std::array<std::uint8_t, 64>;

inline constexpr int PayloadChannels = 256;
// On the wire: the report ID, then the payload.
inline constexpr std::size_t ReportLength = 1 + std::tuple_size_v<Payload>;
// The board numbers no reports: every report goes out and comes back behind ID 0.
inline constexpr std::uint8_t BoardReportId = 0;

// Bytes that may be shorter than a payload: a channel past the end reads 0.
constexpr bool channelOn(std::span<const std::uint8_t> bytes, int channel) {
    const auto index = std::size_t(channel) / 8;
    return channel >= 0 && channel < PayloadChannels && index < bytes.size() &&
           (bytes[index] >> (channel % 8) & 1) != 0;
}

constexpr void setChannel(Payload& payload, int channel, bool on) {
    if (channel < 0 || channel >= PayloadChannels)
        return;
    const auto mask = std::uint8_t(1u << (channel % 8));
    std::uint8_t& byte = payload[std::size_t(channel / 8)];
    byte = on ? std::uint8_t(byte | mask) : std::uint8_t(byte & ~mask);
}

// Every channel byte (the first 32) set to value; the bytes past the channels stay 0.
constexpr Payload channelPattern(std::uint8_t value) {
    Payload payload{};
    for (int i = 0; i < PayloadChannels / 8; ++i)
        payload[std::size_t(i)] = value;
    return payload;
}

// Whether two payloads carry the same channel states; the bytes past the channels do not count.
constexpr bool sameChannels(const Payload& a, const Payload& b) {
    for (int i = 0; i < PayloadChannels / 8; ++i) {
        if (a[std::size_t(i)] != b[std::size_t(i)])
            return false;
    }
    return true;
}

// The bytes that go out for one image: the board's report ID, then the payload.
std::array<std::uint8_t, ReportLength> frameReport(const Payload& payload);
// The frame as a device takes it: zero-padded to the output report length its descriptor
// declares (some systems accept no other length); empty when that length cannot carry the
// whole frame, so an image is never cut.
std::vector<std::uint8_t> frameReportAt(const Payload& payload, std::size_t outputLength);
// The payload of a report as it arrived, report ID first: what came after the ID, at most 64
// bytes; a short report reads as zeros past its end, never as an older report's bytes.
Payload payloadOfReport(std::span<const std::uint8_t> report);
// Bytes without a report ID (the board's side of the wire), cut or zero-filled to a payload.
Payload payloadOf(std::span<const std::uint8_t> bytes);

// A list of channels as people write it: "3,17,40-47", items separated by a comma or by
// spaces, each a channel from 0 to 255 or a range first-last. Blank text is an empty list.
struct ChannelList {
    enum class Error {
        None,
        NotAChannel,   // not a number, or a number past 255
        ReversedRange, // a range whose end comes before its start
        EmptyItem      // nothing between two commas, or before or after one
    };
    std::vector<int> channels; // ascending, each once
    Error error = Error::None;
    std::string item; // the item refused

    bool ok() const { return error == Error::None; }
    static ChannelList parse(std::string_view text);
};

// One channel in the same syntax: digits only, 0 to 255; -1 otherwise.
int parseChannel(std::string_view text);
