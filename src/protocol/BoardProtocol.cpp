// SPDX-License-Identifier: MIT
#include "BoardProtocol.h"

#include <algorithm>
#include <charconv>

std::array<std::uint8_t, ReportLength> frameReport(const Payload& payload) {
    std::array<std::uint8_t, ReportLength> report{};
    report[0] = BoardReportId;
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

// An empty result means the length cannot hold the frame; BoardBinding::write turns it into
// BadLength. A longer length leaves zeros after the frame.
std::vector<std::uint8_t> frameReportAt(const Payload& payload, std::size_t outputLength) {
    if (outputLength < ReportLength)
        return {};
    const auto frame = frameReport(payload);
    std::vector<std::uint8_t> report(outputLength, 0);
    std::copy(frame.begin(), frame.end(), report.begin());
    return report;
}

// Shorter input leaves the remaining bytes zero, and longer input is cut at the payload's size.
Payload payloadOf(std::span<const std::uint8_t> bytes) {
    Payload payload{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), payload.size()), payload.begin());
    return payload;
}

Payload payloadOfReport(std::span<const std::uint8_t> report) {
    // subspan(1) needs at least one byte, hence the test for an empty report.
    return report.empty() ? Payload{} : payloadOf(report.subspan(1));
}

namespace {
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// Digits only, at most three: from_chars alone would take "+3" or "0003".
int parseChannel(std::string_view text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    // Three digits give 999 at most, so from_chars can neither fail nor overflow and its result
    // needs no check.
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value < PayloadChannels ? value : -1;
}

// Channels come out ascending and without duplicates, because items only mark flags in chosen: "5,
// 1-3, 2" gives 1, 2, 3, 5. A refusal returns no channels, even those read before the bad item.
ChannelList ChannelList::parse(std::string_view text) {
    ChannelList list;
    const auto refuse = [&list](Error error, std::string_view item) {
        list.error = error;
        list.item = std::string(item);
        list.channels.clear();
        return list;
    };
    // Empty or blank text is an empty list, not an error.
    if (std::all_of(text.begin(), text.end(), isSpace))
        return list;
    std::array<bool, PayloadChannels> chosen{};
    std::size_t pos = 0;
    bool afterComma = true; // an item is due
    // The end of the text is visited as well, so that the trailing comma of "1," is refused as an
    // empty item.
    while (pos <= text.size()) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        if (pos == text.size() || text[pos] == ',') {
            if (afterComma)
                return refuse(Error::EmptyItem, ",");
            if (pos == text.size())
                break;
            afterComma = true;
            ++pos;
            continue;
        }
        std::size_t end = pos;
        // A space ends an item just as a comma does: "1 2" is two channels, while "1 - 3" fails on
        // the lone dash.
        while (end < text.size() && !isSpace(text[end]) && text[end] != ',')
            ++end;
        const std::string_view item = text.substr(pos, end - pos);
        pos = end;
        afterComma = false;
        const auto dash = item.find('-');
        const int first = parseChannel(item.substr(0, dash));
        const int last =
            dash == std::string_view::npos ? first : parseChannel(item.substr(dash + 1));
        // Checked before the order, so the -1 of a bad half never reaches the range test or the
        // fill.
        if (first < 0 || last < 0)
            return refuse(Error::NotAChannel, item);
        if (last < first)
            return refuse(Error::ReversedRange, item);
        std::fill(chosen.begin() + first, chosen.begin() + last + 1, true);
    }
    for (int channel = 0; channel < PayloadChannels; ++channel) {
        if (chosen[std::size_t(channel)])
            list.channels.push_back(channel);
    }
    return list;
}
