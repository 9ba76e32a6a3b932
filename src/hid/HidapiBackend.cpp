// SPDX-License-Identifier: MIT
#include "HidapiBackend.h"

#include "HidrawHandle.h"
#include "ReportDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <unistd.h>

namespace {

// The kernel's limit (HID_MAX_DESCRIPTOR_SIZE); anything longer is not a descriptor.
constexpr qint64 kMaxDescriptorBytes = 4096;

// hidapi's state is process-wide: the first backend initialises it, the last one frees it.
std::mutex hidapiUsersMutex;
int hidapiUsers = 0;

void acquireHidapi() {
    std::lock_guard lock(hidapiUsersMutex);
    if (hidapiUsers++ == 0)
        hid_init();
}

void releaseHidapi() {
    std::lock_guard lock(hidapiUsersMutex);
    if (--hidapiUsers == 0)
        hid_exit();
}

struct UdevFree {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UdevDeviceFree {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

// udev's ID_PATH for a /dev/hidrawN node: of its parent (the HID device) where udev set it
// there, else of the node itself; empty without udev's database.
QString physicalPortOf(udev* context, const QString& devicePath) {
    static const QLatin1StringView prefix("/dev/");
    if (!context || !devicePath.startsWith(prefix))
        return {};
    const QByteArray sysname = QFile::encodeName(devicePath.mid(prefix.size()));
    const std::unique_ptr<udev_device, UdevDeviceFree> node(
        udev_device_new_from_subsystem_sysname(context, "hidraw", sysname.constData()));
    if (!node)
        return {};
    // The parent belongs to the node: not unreferenced here.
    for (udev_device* device : {udev_device_get_parent(node.get()), node.get()}) {
        if (!device)
            continue;
        if (const char* idPath = udev_device_get_property_value(device, "ID_PATH"))
            return QString::fromUtf8(idPath);
    }
    return {};
}

struct EnumerationFree {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

std::optional<QString> nonEmptyString(const wchar_t* text) {
    if (!text || *text == L'\0')
        return std::nullopt;
    return QString::fromWCharArray(text);
}

// How far above the HID device its USB device may sit (interface, then device).
constexpr int kMaxParentLevels = 8;
// sysfs attributes are at most a page.
constexpr qint64 kMaxAttributeBytes = 4096;

std::optional<QString> nonEmptyString(const QByteArray& utf8) {
    if (utf8.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// An attribute's value without the newline sysfs ends it with.
QByteArray readAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray value = file.read(kMaxAttributeBytes);
    while (value.endsWith('\n'))
        value.chop(1);
    return value;
}

QList<QByteArray> attributeLines(const QString& path) {
    return readAttribute(path).split('\n');
}

std::span<const std::uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

} // namespace

HidapiBackend::HidapiBackend(QObject* parent)
    : HidapiBackend(QStringLiteral("/sys"), DeviceWatcher::Options{}, parent) {}

HidapiBackend::HidapiBackend(const QString& sysfsRoot, const DeviceWatcher::Options& watcherOptions,
                             QObject* parent)
    : HidBackend(parent)
    , m_sysfsRoot(sysfsRoot)
    , m_watcherOptions(watcherOptions)
    , m_watcher(new DeviceWatcher(watcherOptions, this)) {
    acquireHidapi();
    connect(m_watcher, &DeviceWatcher::devicesChanged, this, &HidBackend::devicesChanged);
}

HidapiBackend::~HidapiBackend() {
    releaseHidapi();
}

// The system is shared: a peer is one more user of hidapi with its own watcher.
std::unique_ptr<HidBackend> HidapiBackend::createPeer() const {
    return std::make_unique<HidapiBackend>(m_sysfsRoot, m_watcherOptions, nullptr);
}

QList<HidDeviceInfo> HidapiBackend::enumerate() {
    QList<HidDeviceInfo> devices;
    QHash<QString, std::optional<QString>> productStrings;
    // Peers enumerate from their own threads; hidapi's lists are made one at a time.
    std::unique_lock hidapiLock(hidapiUsersMutex);
    const std::unique_ptr<hid_device_info, EnumerationFree> list(hid_enumerate(0, 0));
    const std::unique_ptr<udev, UdevFree> udevContext(udev_new());
    for (const hid_device_info* entry = list.get(); entry; entry = entry->next) {
        if (!entry->path)
            continue;
        const QString path = QString::fromLocal8Bit(entry->path);
        // hidapi lists a node once per top-level usage; we want each device once.
        if (productStrings.contains(path))
            continue;
        std::optional<QString> product = nonEmptyString(entry->product_string);
        // hidapi decodes with the process locale: outside a UTF-8 one, a name with any
        // non-ASCII character comes out empty. The attribute itself is UTF-8.
        if (!product)
            product = readProductString(m_sysfsRoot, path);
        productStrings.insert(path, product);
        devices.append({path, entry->vendor_id, entry->product_id, entry->release_number,
                        nonEmptyString(entry->serial_number).value_or(QString()),
                        physicalPortOf(udevContext.get(), path)});
    }
    m_productStrings = std::move(productStrings);
    return devices;
}

std::optional<QString> HidapiBackend::productString(const QString& path) {
    if (!m_productStrings.contains(path))
        enumerate();
    // Not value(path, std::nullopt): GCC's sanitizer builds take its default for uninitialised.
    const auto found = m_productStrings.constFind(path);
    if (found == m_productStrings.cend())
        return std::nullopt;
    return *found;
}

std::optional<HidCaps> HidapiBackend::capabilities(const QString& path) {
    const std::optional<QByteArray> bytes = readReportDescriptor(m_sysfsRoot, path);
    if (!bytes)
        return std::nullopt;
    const auto descriptor = ReportDescriptor::parse(asBytes(*bytes));
    if (!descriptor)
        return std::nullopt;
    HidCaps caps;
    caps.InputReportByteLength = descriptor->inputReportByteLength();
    caps.OutputReportByteLength = descriptor->outputReportByteLength();
    caps.FeatureReportByteLength = descriptor->featureReportByteLength();
    caps.NumberedReports = descriptor->numberedReports();
    return caps;
}

std::unique_ptr<HidBackendHandle> HidapiBackend::open(const QString& path, HidError* error) {
    return HidrawHandle::open(path, error);
}

std::optional<QByteArray> HidapiBackend::readReportDescriptor(const QString& sysfsRoot,
                                                              const QString& devicePath,
                                                              HidError* error) {
    const std::optional<QString> folder = hidDeviceFolder(sysfsRoot, devicePath);
    if (!folder) {
        setErrorCode(error, ENODEV);
        return std::nullopt;
    }
    const QString file = *folder + QStringLiteral("/report_descriptor");
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setErrorCode(error, errno);
        return std::nullopt;
    }
    QFile descriptor;
    if (!descriptor.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setErrorCode(error, EIO);
        return std::nullopt;
    }
    // One byte more than allowed tells an oversized file from one of exactly the limit.
    QByteArray bytes = descriptor.read(kMaxDescriptorBytes + 1);
    if (descriptor.error() != QFileDevice::NoError) {
        setErrorCode(error, EIO);
        return std::nullopt;
    }
    if (bytes.size() > kMaxDescriptorBytes) {
        setErrorCode(error, EFBIG);
        return std::nullopt;
    }
    return bytes;
}

#include "moc_HidapiBackend.cpp"

std::optional<QString> HidapiBackend::readProductString(const QString& sysfsRoot,
                                                        const QString& devicePath) {
    const std::optional<QString> folder = hidDeviceFolder(sysfsRoot, devicePath);
    if (!folder)
        return std::nullopt;
    const QString hidDevice = QFileInfo(*folder).canonicalFilePath();
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    if (hidDevice.isEmpty() || root.isEmpty())
        return std::nullopt;

    // Like hidapi: the product string of the USB device above, when there is one...
    QDir dir(hidDevice);
    for (int level = 0; level < kMaxParentLevels && dir.cdUp(); ++level) {
        if (!dir.absolutePath().startsWith(root + QLatin1Char('/')))
            break;
        if (attributeLines(dir.filePath(QStringLiteral("uevent")))
                .contains(QByteArrayLiteral("DEVTYPE=usb_device")))
            return nonEmptyString(readAttribute(dir.filePath(QStringLiteral("product"))));
    }
    // ...else the name the kernel gave the HID device (virtual, Bluetooth, I2C).
    static const QByteArray nameKey = QByteArrayLiteral("HID_NAME=");
    for (const QByteArray& line : attributeLines(hidDevice + QStringLiteral("/uevent"))) {
        if (line.startsWith(nameKey))
            return nonEmptyString(line.mid(nameKey.size()));
    }
    return std::nullopt;
}

std::optional<QString> HidapiBackend::hidDeviceFolder(const QString& sysfsRoot,
                                                      const QString& devicePath) {
    static const QRegularExpression hidrawNode(QStringLiteral("^/dev/(hidraw[0-9]+)$"));
    const QRegularExpressionMatch match = hidrawNode.match(devicePath);
    if (!match.hasMatch())
        return std::nullopt;
    return sysfsRoot + QStringLiteral("/class/hidraw/") + match.captured(1) +
           QStringLiteral("/device");
}
