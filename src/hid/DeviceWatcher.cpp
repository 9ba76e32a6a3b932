// SPDX-License-Identifier: MIT
#include "DeviceWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

#include <cerrno>

Q_LOGGING_CATEGORY(lcDeviceWatcher, "trellane.hid.watcher", QtInfoMsg)

namespace {

// Bounds the work done per wake-up under a flood; the notifier fires again for the rest.
constexpr int MaxEventsPerWake = 64;

bool isAddOrRemove(udev_device* device) {
    const char* action = udev_device_get_action(device);
    return qstrcmp(action, "add") == 0 || qstrcmp(action, "remove") == 0;
}

} // namespace

void DeviceWatcher::UdevUnref::operator()(udev* context) const {
    udev_unref(context);
}

void DeviceWatcher::MonitorUnref::operator()(udev_monitor* monitor) const {
    udev_monitor_unref(monitor);
}

DeviceWatcher::DeviceWatcher(QObject* parent)
    : DeviceWatcher(Options{}, parent) {}

DeviceWatcher::DeviceWatcher(const Options& options, QObject* parent)
    : QObject(parent)
    , options_(options) {
    if (options_.allowMonitor) {
        // The kernel's events come before udev's rules have set the node's permissions, so
        // they are only second best while the daemon runs.
        const bool daemonRuns = QFileInfo::exists(options_.udevControlSocket);
        if (daemonRuns && startMonitor("udev"))
            source_ = Source::UdevDaemon;
        else if (startMonitor("kernel"))
            source_ = Source::Kernel;
    }
    if (!monitor_)
        startPolling();
    qCDebug(lcDeviceWatcher) << "watching hidraw devices through" << source_;
}

DeviceWatcher::~DeviceWatcher() = default;

bool DeviceWatcher::startMonitor(const char* sourceName) {
    if (!udev_)
        udev_.reset(udev_new());
    if (!udev_)
        return false;
    std::unique_ptr<udev_monitor, MonitorUnref> monitor(
        udev_monitor_new_from_netlink(udev_.get(), sourceName));
    if (!monitor)
        return false;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return false;
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0)
        return false;
    monitor_ = std::move(monitor);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatcher::readMonitor);
    return true;
}

void DeviceWatcher::readMonitor() {
    bool changed = false;
    for (int i = 0; i < MaxEventsPerWake; ++i) {
        errno = 0;
        udev_device* device = udev_monitor_receive_device(monitor_.get());
        if (!device) {
            // Events lost to a full socket buffer leave the set unknown: let a scan find out.
            if (errno == ENOBUFS)
                changed = true;
            break;
        }
        changed = changed || isAddOrRemove(device);
        udev_device_unref(device);
    }
    if (changed)
        emit devicesChanged();
}

void DeviceWatcher::startPolling() {
    source_ = Source::Polling;
    polledNodes_ = listHidrawNodes();
    pollTimer_ = new QTimer(this);
    connect(pollTimer_, &QTimer::timeout, this, &DeviceWatcher::comparePolledNodes);
    pollTimer_->start(options_.pollIntervalMs);
}

void DeviceWatcher::comparePolledNodes() {
    QSet<QString> nodes = listHidrawNodes();
    if (nodes == polledNodes_)
        return;
    polledNodes_ = std::move(nodes);
    emit devicesChanged();
}

QSet<QString> DeviceWatcher::listHidrawNodes() const {
    const QStringList names =
        QDir(options_.hidrawClassFolder)
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

#include "moc_DeviceWatcher.cpp"
