// SPDX-License-Identifier: MIT
#include "HidrawNode.h"

#include <filesystem>
#include <fstream>
#include <iterator>

// Looks up a hidraw node in sysfs and reads its files anew at each call, the lookup itself going
// through the uevent reader, so a device that has gone reads as nothing.
std::optional<HidrawNode> HidrawNode::find(const std::string& hidId) {
    std::error_code error;
    // With an error code, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
        HidrawNode node(entry.path().filename().string());
        if (node.ueventValue("HID_ID") == hidId)
            return node;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> HidrawNode::reportDescriptor() const {
    std::ifstream file(sysfsPath() + "/device/report_descriptor", std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::optional<std::string> HidrawNode::ueventValue(const std::string& key) const {
    std::ifstream file(sysfsPath() + "/device/uevent");
    std::string line;
    while (std::getline(file, line)) {
        // The "=" keeps a longer key with the same beginning from matching.
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}
