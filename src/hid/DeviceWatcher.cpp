// SPDX-License-Identifier: MIT
#include "DeviceWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

#include <cerrno>

// Emits devicesChanged when hidraw devices may have come or gone, by one of two paths chosen once
// in the constructor. A udev monitor wakes readMonitor through a socket notifier; if none can be
// started, a timer runs comparePolledNodes. The signal does not say which device changed, so a
// receiver has to look for itself.
Q_LOGGING_CATEGORY(lcDeviceWatcher, "trellane.hid.watcher", QtInfoMsg)

namespace {

// Bounds the work done per wake-up under a flood; the notifier fires again for the rest.
constexpr int kMaxEventsPerWake = 64;

// Other actions, such as "change", leave the set of devices as it is. qstrcmp accepts a null
// action and reports it as different.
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
    , m_options(options) {
    if (m_options.allowMonitor) {
        // The kernel's events come before udev's rules have set the node's permissions, so
        // they are only second best while the daemon runs.
        const bool daemonRuns = QFileInfo::exists(m_options.udevControlSocket);
        // A udev monitor that fails to start falls through to the kernel's events.
        if (daemonRuns && startMonitor("udev"))
            m_source = Source::UdevDaemon;
        else if (startMonitor("kernel"))
            m_source = Source::Kernel;
    }
    if (!m_monitor)
        startPolling();
    qCDebug(lcDeviceWatcher) << "watching hidraw devices through" << m_source;
}

DeviceWatcher::~DeviceWatcher() = default;

bool DeviceWatcher::startMonitor(const char* sourceName) {
    if (!m_udev)
        m_udev.reset(udev_new());
    if (!m_udev)
        return false;
    // Owned locally until every step has worked, so an early return frees it and m_monitor stays
    // null, which is what the constructor tests before polling.
    std::unique_ptr<udev_monitor, MonitorUnref> monitor(
        udev_monitor_new_from_netlink(m_udev.get(), sourceName));
    if (!monitor)
        return false;
    // The filter is set before receiving starts, so that events of other subsystems are not
    // queued.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return false;
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0)
        return false;
    m_monitor = std::move(monitor);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatcher::readMonitor);
    return true;
}

void DeviceWatcher::readMonitor() {
    bool changed = false;
    for (int i = 0; i < kMaxEventsPerWake; ++i) {
        // A null device also means the queue is empty; clearing errno keeps an old ENOBUFS from
        // being taken for lost events.
        errno = 0;
        udev_device* device = udev_monitor_receive_device(m_monitor.get());
        if (!device) {
            // Events lost to a full socket buffer leave the set unknown: let a scan find out.
            if (errno == ENOBUFS)
                changed = true;
            break;
        }
        changed = changed || isAddOrRemove(device);
        udev_device_unref(device);
    }
    // One signal covers the whole batch, however many devices came or went.
    if (changed)
        emit devicesChanged();
}

void DeviceWatcher::startPolling() {
    m_source = Source::Polling;
    // The starting set, taken before the timer runs, so devices already there do not count as a
    // change.
    m_polledNodes = listHidrawNodes();
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &DeviceWatcher::comparePolledNodes);
    m_pollTimer->start(m_options.pollIntervalMs);
}

void DeviceWatcher::comparePolledNodes() {
    QSet<QString> nodes = listHidrawNodes();
    if (nodes == m_polledNodes)
        return;
    m_polledNodes = std::move(nodes);
    emit devicesChanged();
}

QSet<QString> DeviceWatcher::listHidrawNodes() const {
    const QStringList names =
        QDir(m_options.hidrawClassFolder)
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

#include "moc_DeviceWatcher.cpp"
