// SPDX-License-Identifier: MIT
#pragma once

#include "UniqueFd.h"

#include <cstdint>
#include <linux/uhid.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace virtualboard {

// One HID device made in the kernel through a /dev/uhid file. Unplugging destroys the device;
// plugging in creates it again on the same file.
class UhidBoard {
public:
    struct Identity {
        std::string name;
        std::string serial;
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        std::uint16_t version = 0;
    };

    struct Event {
        enum class Kind { Start, Stop, Open, Close, Output, GetReport, SetReport, Other };
        Kind kind = Kind::Other;
        std::uint8_t reportId = 0;         // Output: the report-ID byte hidraw puts first
        std::vector<std::uint8_t> payload; // Output: the bytes after the report-ID byte
        std::uint32_t requestId = 0;       // GetReport, SetReport
    };

    // Opens `path` for reading and writing; 0 or an errno value.
    static int open(const char* path, UniqueFd& fd);

    UhidBoard(UniqueFd fd, Identity identity);
    ~UhidBoard();
    UhidBoard(const UhidBoard&) = delete;
    UhidBoard& operator=(const UhidBoard&) = delete;

    int fd() const { return m_fd.get(); }
    bool plugged() const { return m_plugged; }

    // Each returns 0 or an errno value.
    int plugIn();
    int unplug();
    int sendInput(std::span<const std::uint8_t> payload);
    int readEvent(Event& event);
    int refuseGetReport(std::uint32_t requestId);
    int refuseSetReport(std::uint32_t requestId);

private:
    int writeEvent(const uhid_event& event);
    void decodeOutput(std::size_t bytesRead, Event& event) const;

    UniqueFd m_fd;
    Identity m_identity;
    bool m_plugged = false;
    // Events are 4 KiB and more: kept off the stack and reused.
    std::unique_ptr<uhid_event> m_in;
    std::unique_ptr<uhid_event> m_out;
};

} // namespace virtualboard
