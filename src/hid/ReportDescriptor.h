// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The report lengths a HID report descriptor declares. Pure: no I/O and no Qt, so the fuzzer
// can drive it alone.
class ReportDescriptor {
public:
    enum class ParseError {
        Empty,                 // no bytes at all
        TruncatedItem,         // an item's data runs past the end
        InvalidReportId,       // report ID 0 or above 255
        ReportSizeTooLarge,    // more than 256 bits per field
        ReportCountTooLarge,   // more than 12288 fields per item
        ReportTooLong,         // one report longer than a HID buffer holds
        PushTooDeep,           // more pushes of the global state than the stack holds
        PopWithoutPush,        // pop of an empty global stack
        EndCollectionUnopened, // End Collection with no open collection
        CollectionUnclosed,    // a collection still open at the end
    };

    // Parses a descriptor; on failure returns nothing and sets *error when given.
    static std::optional<ReportDescriptor> parse(std::span<const std::uint8_t> bytes,
                                                 ParseError* error = nullptr);

    // Byte lengths of the longest report of each kind, counting the report-ID byte (which is
    // 0 on devices without numbered reports); 0 when the descriptor declares none of that kind.
    std::uint16_t inputReportByteLength() const { return m_input; }
    std::uint16_t outputReportByteLength() const { return m_output; }
    std::uint16_t featureReportByteLength() const { return m_feature; }

    // Whether reports carry an ID: any Report ID item makes the device number them.
    bool numberedReports() const { return m_numbered; }

    // Limits of the Linux HID parser; a descriptor beyond them never reaches hidraw.
    static constexpr unsigned MaxReportSizeBits = 256;
    static constexpr unsigned MaxReportCount = 12288;
    static constexpr unsigned MaxGlobalStackDepth = 4;
    static constexpr unsigned MaxReportPayloadBytes = 16384 - 1;

private:
    ReportDescriptor(std::uint16_t input, std::uint16_t output, std::uint16_t feature,
                     bool numbered)
        : m_input(input)
        , m_output(output)
        , m_feature(feature)
        , m_numbered(numbered) {}

    std::uint16_t m_input = 0;
    std::uint16_t m_output = 0;
    std::uint16_t m_feature = 0;
    bool m_numbered = false;
};
