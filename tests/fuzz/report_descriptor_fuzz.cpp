// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the report-descriptor parser: it must never read past them, and what
// it accepts must stay within a HID buffer.
#include "ReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = ReportDescriptor::parse({data, size});
    if (!parsed)
        return 0;
    constexpr unsigned longest = ReportDescriptor::MaxReportPayloadBytes + 1;
    if (parsed->inputReportByteLength() > longest || parsed->outputReportByteLength() > longest ||
        parsed->featureReportByteLength() > longest)
        std::abort();
    // A report is never shorter than its ID byte plus one payload byte.
    for (const unsigned length :
         {unsigned(parsed->inputReportByteLength()), unsigned(parsed->outputReportByteLength()),
          unsigned(parsed->featureReportByteLength())})
        if (length == 1)
            std::abort();
    return 0;
}
