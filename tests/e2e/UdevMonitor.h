// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

struct udev;
struct udev_monitor;

// Hot-plug notifications for hidraw nodes, as the tool's device watcher receives them.
class UdevMonitor {
public:
    // "udev" once udevd has processed an event, "kernel" straight from the kernel; the
    // "udev" source stays silent where no udevd runs.
    explicit UdevMonitor(const std::string& source);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    bool valid() const { return m_monitor != nullptr; }
    // Waits for `action` ("add", "remove") on the node `devnode`, skipping other events.
    bool waitFor(const std::string& action, const std::string& devnode,
                 std::chrono::milliseconds timeout);

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};
