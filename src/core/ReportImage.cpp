// SPDX-License-Identifier: MIT
#include "ReportImage.h"

namespace {
// The channel a tag names, or -1: a tag's low 16 bits hold the byte index high and the bit
// index low, so a foreign tag can name a byte or bit that carries no channel.
int channelOfTag(int tag) {
    const int low16 = tag & 0xFFFF;
    const int byteIndex = low16 >> 8;
    const int bitIndex = low16 & 0xFF;
    if (bitIndex > 7 || byteIndex >= PayloadChannels / 8)
        return -1;
    return byteIndex * 8 + bitIndex;
}
} // namespace

bool ReadChannel(const TReportImage& image, int tag) {
    return channelOn(image.Data, channelOfTag(tag));
}

void WriteChannel(TReportImage& image, int tag, bool on) {
    setChannel(image.Data, channelOfTag(tag), on);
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
