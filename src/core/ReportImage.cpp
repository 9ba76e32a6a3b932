// SPDX-License-Identifier: MIT
#include "ReportImage.h"

namespace {
struct ChannelBit {
    int byteIndex;
    std::uint8_t mask;
};

// The tag's high byte never exceeds 255, so a byte index past the payload is possible only
// from a foreign tag; such a tag addresses nothing.
bool locate(int tag, ChannelBit& where) {
    const int low16 = tag & 0xFFFF;
    const int byteIndex = low16 >> 8;
    const int bitIndex = low16 & 0xFF;
    if (byteIndex >= static_cast<int>(TReportImage{}.Data.size()) || bitIndex > 7)
        return false;
    where = {byteIndex, static_cast<std::uint8_t>(1u << bitIndex)};
    return true;
}
} // namespace

bool ReadChannel(const TReportImage& image, int tag) {
    ChannelBit where{};
    return locate(tag, where) && (image.Data[where.byteIndex] & where.mask) != 0;
}

void WriteChannel(TReportImage& image, int tag, bool on) {
    ChannelBit where{};
    if (!locate(tag, where))
        return;
    auto& byte = image.Data[where.byteIndex];
    byte = on ? (byte | where.mask) : (byte & ~where.mask);
}

void ClearReport(TReportImage& image) {
    image.ReportID = 0;
    image.Data.fill(0);
}

QString FormatReportDump(const TReportImage& image) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(195);
    int column = 0;
    const int last = static_cast<int>(image.Data.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const auto byte = image.Data[i];
        text += QLatin1Char(digits[byte >> 4]);
        text += QLatin1Char(digits[byte & 0x0F]);
        text += QLatin1Char(' ');
        if (++column == 16 && i < last) {
            text += QLatin1Char('\r');
            column = 0;
        }
    }
    return text;
}
