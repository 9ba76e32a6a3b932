// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Finds a HID device's hidraw node through sysfs, as udev sees it.
class HidrawNode {
public:
    // The first /sys/class/hidraw entry whose HID_ID is `hidId` (e.g. "0003:00001234:00000001").
    static std::optional<HidrawNode> find(const std::string& hidId);

    const std::string& name() const { return m_name; } // "hidraw0"
    std::string devicePath() const { return "/dev/" + m_name; }
    std::string sysfsPath() const { return "/sys/class/hidraw/" + m_name; }
    std::optional<std::vector<std::uint8_t>> reportDescriptor() const;
    // A line "KEY=value" of the HID device's uevent, e.g. HID_NAME.
    std::optional<std::string> ueventValue(const std::string& key) const;

private:
    explicit HidrawNode(std::string name)
        : m_name(std::move(name)) {}
    std::string m_name;
};
