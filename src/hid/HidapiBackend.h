// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceWatcher.h"
#include "HidBackend.h"

#include <QByteArray>
#include <QHash>

// The system's HID devices: hidapi (hidraw) lists them, HidrawHandle does their I/O, the report
// descriptor in sysfs gives their capabilities and a DeviceWatcher their comings and goings.
//
// Create it after the application object: hidapi converts device strings with the process
// locale, which QCoreApplication sets. Everything but open() runs on the UI thread; open() may
// also run on a reader thread, as it leaves hidapi alone.
class HidapiBackend : public HidBackend {
    Q_OBJECT
public:
    explicit HidapiBackend(QObject* parent = nullptr);
    // sysfsRoot replaces /sys, so tests can offer their own descriptors.
    HidapiBackend(const QString& sysfsRoot, const DeviceWatcher::Options& watcherOptions,
                  QObject* parent);
    ~HidapiBackend() override;

    QList<HidDeviceInfo> enumerate() override;
    std::optional<QString> productString(const QString& path) override;
    std::optional<HidCaps> capabilities(const QString& path) override;
    std::unique_ptr<HidBackendHandle> open(const QString& path, HidError* error) override;
    std::unique_ptr<HidBackend> createPeer() const override;

    const DeviceWatcher& watcher() const { return *m_watcher; }

    // The raw report descriptor of a /dev/hidrawN node, read from sysfs; nothing when the path
    // names no hidraw node or the file cannot be read, with *error set to the system code.
    static std::optional<QByteArray> readReportDescriptor(const QString& sysfsRoot,
                                                          const QString& devicePath,
                                                          HidError* error = nullptr);

    // The product string from sysfs, decoded as UTF-8 whatever the locale: the USB device's
    // own when the device has a USB parent, else the kernel's name for the HID device.
    static std::optional<QString> readProductString(const QString& sysfsRoot,
                                                    const QString& devicePath);

private:
    // <sysfsRoot>/class/hidraw/hidrawN/device for /dev/hidrawN; nothing for any other path.
    static std::optional<QString> hidDeviceFolder(const QString& sysfsRoot,
                                                  const QString& devicePath);

    const QString m_sysfsRoot;
    const DeviceWatcher::Options m_watcherOptions;
    DeviceWatcher* m_watcher;
    // Product strings of the last enumeration, by path; empty ones are kept as nothing.
    QHash<QString, std::optional<QString>> m_productStrings;
};
