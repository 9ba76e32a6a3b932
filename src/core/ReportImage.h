// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"

#include <QString>

#include <array>
#include <cstdint>

// One HID report as it travels: the report ID, then the 64-byte payload.
#pragma pack(push, 1)
struct TReportImage {
    std::uint8_t ReportID = BoardReportId;
    Payload Data{};
};
#pragma pack(pop)
static_assert(sizeof(TReportImage) == ReportLength, "a report image is exactly a report");

// A channel's tag: byte index in the high byte, bit index in the low byte.
constexpr std::uint16_t ChannelTag(int channel) {
    return static_cast<std::uint16_t>((channel / 8) * 256 + channel % 8);
}

// Channel state by tag, as carried by every button and LED; only the low 16 bits count.
bool ReadChannel(const TReportImage& image, int tag);
void WriteChannel(TReportImage& image, int tag, bool on);

void ClearReport(TReportImage& image);

// The payload as four lines of sixteen "XX " entries separated by lone carriage returns.
QString FormatReportDump(const TReportImage& image);
