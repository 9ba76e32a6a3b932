// SPDX-License-Identifier: MIT
#include "UdevMonitor.h"

#include <cerrno>
#include <libudev.h>
#include <poll.h>

// Waits for hidraw hot-plug events on a libudev netlink monitor. The constructor sets the filter,
// then starts receiving, and leaves the monitor null when a step fails, which makes the wait
// return false at once. Events queue on the socket from then on, so build the object before
// causing the event to wait for.
UdevMonitor::UdevMonitor(const std::string& source)
    : m_udev(udev_new()) {
    if (m_udev == nullptr)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, source.c_str());
    if (m_monitor == nullptr)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
}

UdevMonitor::~UdevMonitor() {
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

bool UdevMonitor::waitFor(const std::string& action, const std::string& devnode,
                          std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (m_monitor != nullptr) {
        // Rounded up, so a remainder below 1 ms still polls for 1 ms instead of counting as
        // expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{udev_monitor_get_fd(m_monitor), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        udev_device* device = udev_monitor_receive_device(m_monitor);
        // A wake-up without a device to read; the deadline still bounds the retries.
        if (device == nullptr)
            continue;
        const char* gotAction = udev_device_get_action(device);
        const char* gotNode = udev_device_get_devnode(device);
        const bool match =
            gotAction != nullptr && gotNode != nullptr && action == gotAction && devnode == gotNode;
        // Released after the comparison, because both strings belong to the device.
        udev_device_unref(device);
        if (match)
            return true;
    }
    return false;
}
