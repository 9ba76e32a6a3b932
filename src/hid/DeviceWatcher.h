// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

// Tells when hidraw devices come or go. Lives on the UI thread.
//
// With the udev daemon running it listens to udev's own events, which come after the
// permission rules have run, so a device announced here can be opened. Without the daemon it
// listens to the kernel's events. Where no monitor can be had it compares the hidraw class
// folder every interval.
class DeviceWatcher : public QObject {
    Q_OBJECT
public:
    enum class Source { UdevDaemon, Kernel, Polling };
    Q_ENUM(Source)

    struct Options {
        QString udevControlSocket = QStringLiteral("/run/udev/control");
        QString hidrawClassFolder = QStringLiteral("/sys/class/hidraw");
        int pollIntervalMs = 1000;
        bool allowMonitor = true;
    };

    explicit DeviceWatcher(QObject* parent = nullptr);
    DeviceWatcher(const Options& options, QObject* parent);
    ~DeviceWatcher() override;

    Source source() const { return m_source; }

signals:
    void devicesChanged();

private:
    struct UdevUnref {
        void operator()(udev* context) const;
    };
    struct MonitorUnref {
        void operator()(udev_monitor* monitor) const;
    };

    bool startMonitor(const char* sourceName);
    void startPolling();
    void readMonitor();
    void comparePolledNodes();
    QSet<QString> listHidrawNodes() const;

    Options m_options;
    Source m_source = Source::Polling;
    std::unique_ptr<udev, UdevUnref> m_udev;
    std::unique_ptr<udev_monitor, MonitorUnref> m_monitor;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pollTimer = nullptr;
    QSet<QString> m_polledNodes;
};
