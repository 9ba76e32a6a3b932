// SPDX-License-Identifier: MIT
#include "ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// The values equal the two type bits that readItem masks out of a prefix, so the four enumerators
// cover every result of that mask.
enum ItemType : std::uint8_t { MainItem = 0, GlobalItem = 1, LocalItem = 2, ReservedItem = 3 };

enum MainTag : std::uint8_t {
    InputTag = 0x8,
    OutputTag = 0x9,
    CollectionTag = 0xA,
    FeatureTag = 0xB,
    EndCollectionTag = 0xC,
};

enum GlobalTag : std::uint8_t {
    ReportSizeTag = 0x7,
    ReportIdTag = 0x8,
    ReportCountTag = 0x9,
    PushTag = 0xA,
    PopTag = 0xB,
};

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kLongItemHeaderBytes = 3;
constexpr unsigned kReportIdCount = 256;

// The first three index parse's bit table and ReportKindCount sizes it, so they must run from 0
// with the count last.
enum ReportKind { InputReport, OutputReport, FeatureReport, ReportKindCount };

struct Item {
    // This default stays in place for long items, which makes parse step over them by length
    // alone.
    std::uint8_t type = ReservedItem;
    std::uint8_t tag = 0;
    std::uint32_t data = 0;
    std::size_t length = 0; // prefix and data bytes together
};

// The part of the global state that decides report lengths.
struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Reads the item at pos; nothing when it runs past the end.
std::optional<Item> readItem(std::span<const std::uint8_t> bytes, std::size_t pos) {
    // The caller must pass pos below bytes.size(); otherwise bytes[pos] is out of range and the
    // unsigned left - 1 further down would wrap. The loop condition in parse ensures it.
    const std::size_t left = bytes.size() - pos;
    const std::uint8_t prefix = bytes[pos];
    Item item;
    if (prefix == kLongItemPrefix) {
        // Long items carry no state we need: only their length matters.
        if (left < kLongItemHeaderBytes)
            return std::nullopt;
        const std::size_t dataBytes = bytes[pos + 1];
        if (left - kLongItemHeaderBytes < dataBytes)
            return std::nullopt;
        item.length = kLongItemHeaderBytes + dataBytes;
        return item;
    }
    // Size code 3 stands for four data bytes, not three.
    static constexpr std::array<std::size_t, 4> kDataBytesBySizeCode{0, 1, 2, 4};
    const std::size_t dataBytes = kDataBytesBySizeCode[prefix & 0x3];
    if (left - 1 < dataBytes)
        return std::nullopt;
    // Data is little-endian and never sign-extended: 0x34 0x12 gives 0x1234, and a lone 0xFF gives
    // 255.
    for (std::size_t i = 0; i < dataBytes; ++i)
        item.data |= std::uint32_t{bytes[pos + 1 + i]} << (8 * i);
    // Prefix 0x75, for example, splits into size code 1, type 1 (global) and tag 7 (report size).
    item.type = (prefix >> 2) & 0x3;
    item.tag = prefix >> 4;
    item.length = 1 + dataBytes;
    return item;
}

// Takes the longest report, not the sum over IDs: with 56 bits under ID 1 and 12 under ID 2, the
// result is 1 + 7 = 8 bytes. Partial bytes round up, so 12 bits alone give 1 + 2 = 3. A kind
// without any bits gives 0, not 1 for a lone ID byte.
std::uint16_t longestReportBytes(const std::array<std::uint32_t, kReportIdCount>& bitsById) {
    const std::uint32_t bits = *std::max_element(bitsById.begin(), bitsById.end());
    if (bits == 0)
        return 0;
    // The report-ID byte comes first, also when the device does not number its reports.
    return static_cast<std::uint16_t>(1 + (bits + 7) / 8);
}

} // namespace

// Walks the items once: global items change the current state, and main items add a field's bits
// to the report that state selects. The first broken rule ends the walk without a descriptor.
// error may be null and is left untouched on success.
std::optional<ReportDescriptor> ReportDescriptor::parse(std::span<const std::uint8_t> bytes,
                                                        ParseError* error) {
    auto fail = [error](ParseError e) {
        if (error)
            *error = e;
        return std::nullopt;
    };
    if (bytes.empty())
        return fail(ParseError::Empty);

    GlobalState global;
    std::array<GlobalState, MaxGlobalStackDepth> globalStack;
    std::size_t globalDepth = 0;
    std::size_t collectionDepth = 0;
    bool numbered = false;
    std::array<std::array<std::uint32_t, kReportIdCount>, ReportKindCount> bitsByKindAndId{};

    auto addFields = [&](ReportKind kind) {
        // Slot 0 collects fields declared while no report ID is in force. Several fields of one
        // report add up here, whatever stands between them.
        std::uint32_t& bits = bitsByKindAndId[kind][global.reportId];
        // Both factors are bounded when set, so neither this product nor the sum can overflow.
        bits += global.reportSize * global.reportCount;
        // Checked after every addition, so the next one starts from a total within the limit. Size
        // 8 with count 64 adds 512 bits, which is 64 payload bytes.
        return bits <= MaxReportPayloadBytes * 8;
    };

    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::optional<Item> item = readItem(bytes, pos);
        if (!item)
            return fail(ParseError::TruncatedItem);
        // The length is at least 1, as it includes the prefix, so the loop always advances.
        pos += item->length;

        if (item->type == MainItem) {
            switch (item->tag) {
            case InputTag:
                // The item's own flags are not consulted, so constant padding counts towards the
                // length too.
                if (!addFields(InputReport))
                    return fail(ParseError::ReportTooLong);
                break;
            case OutputTag:
                if (!addFields(OutputReport))
                    return fail(ParseError::ReportTooLong);
                break;
            case FeatureTag:
                if (!addFields(FeatureReport))
                    return fail(ParseError::ReportTooLong);
                break;
            case CollectionTag:
                ++collectionDepth;
                break;
            case EndCollectionTag:
                // Tested before the decrement because the unsigned depth would wrap below zero.
                if (collectionDepth == 0)
                    return fail(ParseError::EndCollectionUnopened);
                --collectionDepth;
                break;
            default:
                break;
            }
        } else if (item->type == GlobalItem) {
            switch (item->tag) {
            case ReportSizeTag:
                if (item->data > MaxReportSizeBits)
                    return fail(ParseError::ReportSizeTooLarge);
                global.reportSize = item->data;
                break;
            case ReportCountTag:
                if (item->data > MaxReportCount)
                    return fail(ParseError::ReportCountTooLarge);
                global.reportCount = item->data;
                break;
            case ReportIdTag:
                // The accepted range of 1 to 255 keeps reportId a valid index into the bit table.
                if (item->data == 0 || item->data >= kReportIdCount)
                    return fail(ParseError::InvalidReportId);
                global.reportId = item->data;
                // Kept outside GlobalState, so a pop that brings back ID 0 does not clear it.
                numbered = true;
                break;
            case PushTag:
                if (globalDepth == globalStack.size())
                    return fail(ParseError::PushTooDeep);
                // Size, count and ID are saved together; a pop undoes every change made to them
                // since the matching push, while bits already counted stay.
                globalStack[globalDepth++] = global;
                break;
            case PopTag:
                if (globalDepth == 0)
                    return fail(ParseError::PopWithoutPush);
                global = globalStack[--globalDepth];
                break;
            default:
                break;
            }
        }
        // Local and reserved items say nothing about lengths.
    }
    if (collectionDepth != 0)
        return fail(ParseError::CollectionUnclosed);

    return ReportDescriptor(longestReportBytes(bitsByKindAndId[InputReport]),
                            longestReportBytes(bitsByKindAndId[OutputReport]),
                            longestReportBytes(bitsByKindAndId[FeatureReport]), numbered);
}
