// SPDX-License-Identifier: MIT
#include "DeviceWatcher.h"
#include "HidapiBackend.h"
#include "HidrawHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The "board" row of capabilitiesFromSysfs expects 65-byte reports each way and no report numbers
// from this descriptor.
const QByteArray boardDescriptor = QByteArray::fromHex("0600ff 0901 a101"
                                                       " 0902 1500 26ff00 7508 9540 8102"
                                                       " 0903 1500 26ff00 7508 9540 9102"
                                                       " c0");

// A sysfs tree holding only what the backend reads: class/hidraw/<node>/device/report_descriptor.
class FakeSysfs {
public:
    // Valid only while this object lives: QTemporaryDir deletes the tree when it is destroyed.
    QString root() const { return dir_.path(); }

    // A failed QVERIFY or QCOMPARE in this helper marks the test as failed but returns only from
    // the helper, so the calling test goes on with an incomplete tree. The same holds for addFile
    // and linkNode.
    void addDescriptor(const QString& node, const QByteArray& bytes) {
        const QString folder = dir_.filePath(QStringLiteral("class/hidraw/%1/device").arg(node));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/report_descriptor"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Creates the missing parent folders first, so files can be added in whatever order. The
    // content is written byte for byte, which lets a test store text that is not valid UTF-8.
    void addFile(const QString& relativePath, const QByteArray& content) {
        const QString path = dir_.filePath(relativePath);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    // class/hidraw/<node>/device pointing at a HID device folder, as the kernel links them.
    void linkNode(const QString& node, const QString& hidDeviceFolder) {
        // The node's folder is a real one and only its "device" entry is a link, so following it
        // lands in the devices tree, where the parent folders can be climbed. The target is
        // created too, so the link never dangles. QFile::link does not replace an existing entry:
        // link each node once.
        const QString classFolder = dir_.filePath(QStringLiteral("class/hidraw/%1").arg(node));
        QVERIFY(QDir().mkpath(classFolder));
        QVERIFY(QDir().mkpath(dir_.filePath(hidDeviceFolder)));
        QVERIFY(
            QFile::link(dir_.filePath(hidDeviceFolder), classFolder + QStringLiteral("/device")));
    }

private:
    QTemporaryDir dir_;
};

// With the monitor refused the watcher polls, and the folder it polls does not exist, so devices
// plugged into the machine running the tests cannot disturb them.
// pollingNoticesNodesComingAndGoing puts its own folder in place of this one.
DeviceWatcher::Options noMonitor() {
    DeviceWatcher::Options options;
    options.allowMonitor = false;
    options.hidrawClassFolder = QStringLiteral("/nonexistent");
    return options;
}

} // namespace

// QTest runs the private slots in the order declared here, and a slot ending in _data supplies the
// rows of its namesake. Each test builds its own tree, FIFO or folder, so none depends on an
// earlier one. thisMachinesDevices and the end of watcherChoosesItsSource look at the real
// machine, and skip when it lacks what they need.
class TestHidapiBackend : public QObject {
    Q_OBJECT
private slots:
    void capabilitiesFromSysfs_data();
    void capabilitiesFromSysfs();
    void descriptorFileLimits();
    void productStringFromSysfs();
    void onlyHidrawNodesAreLookedUp_data();
    void onlyHidrawNodesAreLookedUp();
    void openFailuresCarryTheSystemError();
    void unnumberedReadsGainAReportIdByte();
    void numberedReadsAndWritesPassThrough();
    void readsStayInsideTheCallersBuffer();
    void readErrorsCarryTheSystemError();
    void readerThreadAndWritesShareTheHandle();
    void thisMachinesDevices();
    void watcherChoosesItsSource();
    void pollingNoticesNodesComingAndGoing();
};

void TestHidapiBackend::capabilitiesFromSysfs_data() {
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("numbered");

    // Lengths count the report ID byte even when the device sends none: 64 payload bytes make 65.
    QTest::newRow("board") << boardDescriptor << true << 65 << 65 << false;
    QTest::newRow("numbered") << QByteArray::fromHex("8501 7508 9507 8102 8502 7508 9501 9102")
                              << true << 8 << 2 << true;
    // For this row and the next only `valid` is compared. The test returns before it reaches the
    // lengths, so the zeros are fillers.
    QTest::newRow("malformed") << QByteArray::fromHex("a101 7508") << false << 0 << 0 << false;
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0 << false;
}

void TestHidapiBackend::capabilitiesFromSysfs() {
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, valid);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(bool, numbered);

    FakeSysfs sysfs;
    sysfs.addDescriptor(QStringLiteral("hidraw3"), descriptor);
    // No /dev/hidraw3 has to exist: the node's name picks the folder class/hidraw/hidraw3 under
    // the root given here.
    HidapiBackend backend(sysfs.root(), noMonitor(), nullptr);

    const std::optional<HidCaps> caps = backend.capabilities(QStringLiteral("/dev/hidraw3"));
    QCOMPARE(caps.has_value(), valid);
    if (!caps)
        return;
    QCOMPARE(caps->InputReportByteLength, input);
    QCOMPARE(caps->OutputReportByteLength, output);
    QCOMPARE(caps->FeatureReportByteLength, 0);
    QCOMPARE(caps->NumberedReports, numbered);
}

void TestHidapiBackend::descriptorFileLimits() {
    FakeSysfs sysfs;
    // The two sides of the limit: 4096 bytes are still read whole, 4097 are refused. The filler
    // bytes need not form a valid descriptor, since readReportDescriptor is only asked for the raw
    // content.
    sysfs.addDescriptor(QStringLiteral("hidraw0"), QByteArray(4096, '\x04'));
    sysfs.addDescriptor(QStringLiteral("hidraw1"), QByteArray(4097, '\x04'));

    HidError error;
    const auto largest =
        HidapiBackend::readReportDescriptor(sysfs.root(), QStringLiteral("/dev/hidraw0"), &error);
    QVERIFY(largest);
    QCOMPARE(largest->size(), 4096);

    QVERIFY(
        !HidapiBackend::readReportDescriptor(sysfs.root(), QStringLiteral("/dev/hidraw1"), &error));
    // A file that is too long is an error, not a descriptor cut at 4096 bytes, which could
    // describe other reports than the device's.
    QCOMPARE(error.code(), quint32(EFBIG));

    // hidraw2 was never added to the tree, so the code must change from EFBIG to ENOENT: each
    // failure replaces the error left by the one before.
    QVERIFY(
        !HidapiBackend::readReportDescriptor(sysfs.root(), QStringLiteral("/dev/hidraw2"), &error));
    QCOMPARE(error.code(), quint32(ENOENT));
}

void TestHidapiBackend::productStringFromSysfs() {
    FakeSysfs sysfs;
    // A USB board: its USB product string, in UTF-8 whatever the locale, not the HID name.
    const QString usbDevice = QStringLiteral("devices/pci0/usb1/1-1");
    // The HID folder lies two levels below the USB device, with the interface folder between them.
    // The interface has a uevent of its own with another DEVTYPE, so a search that stopped at the
    // first parent would miss the product file.
    const QString usbHid = usbDevice + QStringLiteral("/1-1:1.0/0003:1234:0001.0001");
    sysfs.addFile(usbDevice + QStringLiteral("/uevent"), "MAJOR=189\nDEVTYPE=usb_device\n");
    // The bytes c3 a9 are the UTF-8 form of U+00E9. The closing newline belongs to the file and
    // must not appear in the string compared below.
    sysfs.addFile(usbDevice + QStringLiteral("/product"), "Carte VELTRAC 256 voies \xc3\xa9\n");
    sysfs.addFile(usbDevice + QStringLiteral("/1-1:1.0/uevent"), "DEVTYPE=usb_interface\n");
    sysfs.addFile(usbHid + QStringLiteral("/uevent"), "HID_NAME=Maker Carte\nHID_UNIQ=\n");
    sysfs.linkNode(QStringLiteral("hidraw0"), usbHid);
    // A virtual board made through uhid: no USB parent, so the kernel's name for it.
    const QString virtualHid = QStringLiteral("devices/virtual/misc/uhid/0003:1234:0001.0002");
    // HID_NAME stands between other keys and its value contains a space, so the value has to run
    // to the end of its line and no further.
    sysfs.addFile(virtualHid + QStringLiteral("/uevent"),
                  "DRIVER=hid-generic\nHID_ID=0003:00001234:00000001\nHID_NAME=Test VELTRAC "
                  "256\nHID_UNIQ=\n");
    sysfs.linkNode(QStringLiteral("hidraw1"), virtualHid);
    // A USB device without a product string.
    const QString bareUsb = QStringLiteral("devices/pci0/usb2/2-1");
    // The device is recognised as USB but has no product file beside its uevent. The HID name
    // "Something" must then not be used in its place: the result below is no string at all.
    sysfs.addFile(bareUsb + QStringLiteral("/uevent"), "DEVTYPE=usb_device\n");
    sysfs.addFile(bareUsb + QStringLiteral("/2-1:1.0/0003:1234:0009.0003/uevent"),
                  "HID_NAME=Something\n");
    sysfs.linkNode(QStringLiteral("hidraw2"),
                   bareUsb + QStringLiteral("/2-1:1.0/0003:1234:0009.0003"));
    // Bytes that are no UTF-8 at all still give a string, never a crash.
    const QString oddHid = QStringLiteral("devices/virtual/misc/uhid/0003:1234:0001.0004");
    sysfs.addFile(oddHid + QStringLiteral("/uevent"), "HID_NAME=\xff\xfe<b>x</b>\n");
    sysfs.linkNode(QStringLiteral("hidraw3"), oddHid);

    const QString root = sysfs.root();
    QCOMPARE(HidapiBackend::readProductString(root, QStringLiteral("/dev/hidraw0")),
             QStringLiteral("Carte VELTRAC 256 voies \u00e9"));
    QCOMPARE(HidapiBackend::readProductString(root, QStringLiteral("/dev/hidraw1")),
             QStringLiteral("Test VELTRAC 256"));
    QVERIFY(!HidapiBackend::readProductString(root, QStringLiteral("/dev/hidraw2")));
    // Only the end of the name is compared, which leaves open how the two invalid bytes are shown.
    // The markup comes through unchanged, so code that displays a product string has to treat it
    // as plain text.
    const auto odd = HidapiBackend::readProductString(root, QStringLiteral("/dev/hidraw3"));
    QVERIFY(odd && odd->endsWith(QStringLiteral("<b>x</b>")));
    // A node absent from the tree gives no string, the same answer as a USB device without a
    // product.
    QVERIFY(!HidapiBackend::readProductString(root, QStringLiteral("/dev/hidraw9")));
}

// Only /dev/hidraw followed by digits is accepted, compared as text. Two of these rows would
// resolve to the very node that exists, and are refused all the same.
void TestHidapiBackend::onlyHidrawNodesAreLookedUp_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("relative") << QStringLiteral("hidraw0");
    QTest::newRow("climbing out") << QStringLiteral("/dev/../dev/hidraw0");
    QTest::newRow("below the node") << QStringLiteral("/dev/hidraw0/../hidraw0");
    QTest::newRow("other device") << QStringLiteral("/dev/ttyS0");
    QTest::newRow("trailing text") << QStringLiteral("/dev/hidraw0x");
}

void TestHidapiBackend::onlyHidrawNodesAreLookedUp() {
    QFETCH(QString, path);
    FakeSysfs sysfs;
    // The descriptor of hidraw0 is really there, so a refusal must come from the check of the
    // path. ENODEV tells it apart from the ENOENT of a well-formed path without a file.
    sysfs.addDescriptor(QStringLiteral("hidraw0"), boardDescriptor);
    HidError error;
    QVERIFY(!HidapiBackend::readReportDescriptor(sysfs.root(), path, &error));
    QCOMPARE(error.code(), quint32(ENODEV));
}

void TestHidapiBackend::openFailuresCarryTheSystemError() {
    // The sysfs root does not exist, so no descriptor can come from there and the errors below
    // depend on the opened path alone.
    HidapiBackend backend(QStringLiteral("/nonexistent"), noMonitor(), nullptr);
    QTemporaryDir dir;

    HidError error;
    QVERIFY(!backend.open(dir.filePath(QStringLiteral("missing")), &error));
    QCOMPARE(error.code(), quint32(ENOENT));

    // A folder cannot be opened for writing, which the system reports as EISDIR.
    QVERIFY(!backend.open(dir.path(), &error));
    QCOMPARE(error.code(), quint32(EISDIR));

    // Opens, but has no report descriptor to tell its framing.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    // Opening for writing creates the empty file, and closing it leaves an ordinary file that can
    // be opened like a node.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(!backend.open(plain.fileName(), &error));
    // ENOTTY is the system's answer to an ioctl that a file does not support, as here with an
    // ordinary file.
    QCOMPARE(error.code(), quint32(ENOTTY));
}

// A FIFO stands in for a hidraw node: the handle polls, reads and writes it the same way.
class FifoDevice {
public:
    // Opening with O_RDWR means the FIFO has a reader and a writer from the start. On Linux the
    // open then neither waits for the other end nor fails for want of one. If a step fails, fd_
    // stays -1, so check isOpen before using the device.
    FifoDevice() {
        path_ = dir_.filePath(QStringLiteral("hidraw-fifo"));
        if (mkfifo(QFile::encodeName(path_).constData(), 0600) == 0)
            fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NONBLOCK);
    }
    // The body runs before the members are destroyed, so the descriptor is closed before dir_
    // deletes the FIFO.
    ~FifoDevice() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    // Opens the same FIFO a second time. Both descriptors share one queue of bytes: what deliver
    // writes the handle reads, and what the handle writes is fetched by taken. Each test must
    // empty the queue before it turns the direction round, or a side would read its own bytes
    // back.
    std::unique_ptr<HidrawHandle> openHandle(bool numbered) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            return nullptr;
        return std::make_unique<HidrawHandle>(fd, numbered);
    }
    void deliver(const QByteArray& report) {
        QCOMPARE(::write(fd_, report.constData(), report.size()), report.size());
    }
    // Returns at most `len` bytes, and fewer when fewer are waiting. The descriptor does not
    // block, so an empty FIFO makes read fail and gives an empty array.
    QByteArray taken(int len) {
        QByteArray bytes(len, '\0');
        const ssize_t got = ::read(fd_, bytes.data(), bytes.size());
        return bytes.first(got < 0 ? 0 : got);
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
};

void TestHidapiBackend::unnumberedReadsGainAReportIdByte() {
    FifoDevice device;
    QVERIFY(device.isOpen());
    auto handle = device.openHandle(false);
    QVERIFY(handle);

    std::array<quint8, 65> buf{};
    HidError error;
    QCOMPARE(handle->read(buf.data(), buf.size(), 0, &error), 0); // nothing yet: a timeout

    QByteArray payload(64, '\0');
    // The bytes run from 0xA0 to 0xDF, all different and none zero, so a payload shifted by one
    // place cannot pass for the right one.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(0xA0 + i);
    // Without this fill buf[0] would already be zero, and the check below could not show that read
    // wrote the report ID itself.
    buf.fill(0xEE);
    device.deliver(payload);
    // 64 bytes arrive and 65 are returned, the added zero at the front included.
    QCOMPARE(handle->read(buf.data(), buf.size(), 1000, &error), 65);
    QCOMPARE(buf[0], 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buf.data()) + 1, 64), payload);

    // Writes go out as given, report ID first.
    const QByteArray report = QByteArray(1, '\0') + payload;
    std::size_t written = 0;
    QVERIFY(handle->write(reinterpret_cast<const quint8*>(report.constData()), report.size(),
                          &written, &error));
    QCOMPARE(written, std::size_t(65));
    // Asks for more than the 65 bytes expected, so a byte too many would show as well as one
    // missing.
    QCOMPARE(device.taken(100), report);
    // Clears the error so that the EINVAL below can only come from the empty write.
    error = {};
    QVERIFY(
        !handle->write(reinterpret_cast<const quint8*>(report.constData()), 0, &written, &error));
    QCOMPARE(error.code(), quint32(EINVAL));

    // No room for even one payload byte after the report ID.
    QCOMPARE(handle->read(buf.data(), 1, 0, &error), -1);
    QCOMPARE(error.code(), quint32(EINVAL));
}

void TestHidapiBackend::numberedReadsAndWritesPassThrough() {
    FifoDevice device;
    QVERIFY(device.isOpen());
    auto handle = device.openHandle(true);
    QVERIFY(handle);

    device.deliver(QByteArray::fromHex("0211223344"));
    std::array<quint8, 8> buf{};
    HidError error;
    // Five bytes in, five bytes out: the device sends its own ID, here 02, and none is added.
    QCOMPARE(handle->read(buf.data(), buf.size(), 1000, &error), 5);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buf.data()), 5),
             QByteArray::fromHex("0211223344"));

    const QByteArray report = QByteArray::fromHex("0355");
    std::size_t written = 0;
    QVERIFY(handle->write(reinterpret_cast<const quint8*>(report.constData()), report.size(),
                          &written, &error));
    QCOMPARE(device.taken(10), report);
}

void TestHidapiBackend::readsStayInsideTheCallersBuffer() {
    FifoDevice device;
    QVERIFY(device.isOpen());
    auto handle = device.openHandle(false);
    QVERIFY(handle);

    device.deliver(QByteArray(64, '\x5A'));
    std::array<quint8, 16> buf{};
    buf.fill(0xEE);
    HidError error;
    // Room for 9 bytes holds the report ID and the first 8 of the 64 payload bytes, so buf[8] is
    // the last one written. The length passed is smaller than the array, which leaves bytes 9 to
    // 15 to show a write past the limit.
    QCOMPARE(handle->read(buf.data(), 9, 1000, &error), 9);
    QCOMPARE(buf[0], 0);
    QCOMPARE(buf[8], 0x5A);
    for (std::size_t i = 9; i < buf.size(); ++i)
        QCOMPARE(buf[i], 0xEE);
}

void TestHidapiBackend::readErrorsCarryTheSystemError() {
    // A folder is always ready to read and always refuses it.
    QTemporaryDir dir;
    // O_RDONLY because a folder cannot be opened for writing. The wait for data ends at once, so
    // the error comes from read itself and not from the 1000 ms running out.
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    HidrawHandle handle(fd, true);
    std::array<quint8, 65> buf{};
    HidError error;
    QCOMPARE(handle.read(buf.data(), buf.size(), 1000, &error), -1);
    QCOMPARE(error.code(), quint32(EISDIR));
}

void TestHidapiBackend::readerThreadAndWritesShareTheHandle() {
    // Through a FIFO the handle reads back what it writes: a reader thread and the writing
    // thread use it at the same time, as a device's reader and the UI thread do.
    FifoDevice device;
    QVERIFY(device.isOpen());
    auto handle = device.openHandle(true);
    QVERIFY(handle);
    constexpr int reports = 200;

    // Filled by the reader thread alone and looked at here only after join, so it needs no lock.
    std::vector<quint8> received;
    std::thread reader([&] {
        std::array<quint8, 8> buf{};
        HidError error;
        while (received.size() < reports) {
            // A timeout returns 0 and the loop tries again, so a slow writer does not end the
            // thread. An error does end it, and the count compared after join then falls short.
            const int got = handle->read(buf.data(), buf.size(), 1000, &error);
            if (got < 0)
                return;
            if (got == int(buf.size()))
                received.push_back(buf[1]);
        }
    });
    for (int i = 0; i < reports; ++i) {
        // Byte 1 carries the sequence number. It holds 256 values, so the 200 reports all differ,
        // and a higher count would wrap. Each write of 8 bytes enters the FIFO whole, and all 200
        // make 1600 bytes, which fit even if the reader has not started.
        const std::array<quint8, 8> report{1, quint8(i), 0, 0, 0, 0, 0, 0};
        std::size_t written = 0;
        HidError error;
        QVERIFY(handle->write(report.data(), report.size(), &written, &error));
    }
    reader.join();

    QCOMPARE(int(received.size()), reports);
    // Comparing values as well as the count shows that no report was lost, doubled or moved.
    for (int i = 0; i < reports; ++i)
        QCOMPARE(received[i], quint8(i));
}

void TestHidapiBackend::thisMachinesDevices() {
    // Built without arguments, so it uses the machine's own sysfs and devices.
    HidapiBackend backend;
    const QList<HidDeviceInfo> devices = backend.enumerate();

    // This name has no digits after "hidraw", so both calls must come back empty on every machine,
    // with or without devices.
    QVERIFY(!backend.productString(QStringLiteral("/dev/hidraw-none")));
    QVERIFY(!backend.capabilities(QStringLiteral("/dev/hidraw-none")));

    // Each hidraw node at most once, whatever its number of top-level usages.
    const QStringList nodes =
        QDir(QStringLiteral("/sys/class/hidraw"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    qInfo("%d hidraw nodes, %d devices listed", int(nodes.size()), int(devices.size()));
    if (nodes.isEmpty())
        QSKIP("no hidraw node on this machine: nothing to list (the VM tests list the board)");
    // A set keeps each path once, so its size equals the list's only if no path is repeated. Fewer
    // devices than nodes is accepted.
    QSet<QString> paths;
    for (const HidDeviceInfo& device : devices) {
        QVERIFY2(nodes.contains(QFileInfo(device.path).fileName()), qPrintable(device.path));
        paths.insert(device.path);
    }
    QCOMPARE(paths.size(), devices.size());
}

void TestHidapiBackend::watcherChoosesItsSource() {
    QTemporaryDir dir;
    QFile control(dir.filePath(QStringLiteral("control")));
    // Opening creates the file. An ordinary file is enough to stand for the daemon's socket, since
    // only its presence makes the difference between this case and the next.
    QVERIFY(control.open(QIODevice::WriteOnly));

    DeviceWatcher::Options options;
    options.udevControlSocket = control.fileName();
    DeviceWatcher withDaemon(options, nullptr);
    // Polling is also what remains when the monitor cannot be opened, so this result says nothing
    // about the choice between daemon and kernel.
    if (withDaemon.source() == DeviceWatcher::Source::Polling)
        QSKIP("no netlink socket here: only the polling watcher can be checked");
    QCOMPARE(withDaemon.source(), DeviceWatcher::Source::UdevDaemon);

    // The daemon's socket is missing but the monitor is still allowed: events then come from the
    // kernel directly.
    options.udevControlSocket = dir.filePath(QStringLiteral("absent"));
    QCOMPARE(DeviceWatcher(options, nullptr).source(), DeviceWatcher::Source::Kernel);

    // Refusing the monitor leads to polling, though the check above has just shown that it works
    // here.
    options.allowMonitor = false;
    QCOMPARE(DeviceWatcher(options, nullptr).source(), DeviceWatcher::Source::Polling);

    // The real one on this machine starts with whatever it can have.
    HidapiBackend backend;
    // Reached only when the first watcher got a monitor, so the real backend is expected to get
    // one too.
    QVERIFY(backend.watcher().source() != DeviceWatcher::Source::Polling);
}

void TestHidapiBackend::pollingNoticesNodesComingAndGoing() {
    QTemporaryDir classFolder;
    // Made before the watcher, so hidraw0 belongs to its starting state and must not be announced.
    QVERIFY(QDir(classFolder.path()).mkdir(QStringLiteral("hidraw0")));

    DeviceWatcher::Options options = noMonitor();
    options.hidrawClassFolder = classFolder.path();
    // Short enough for the 100 ms wait below to span about ten polls.
    options.pollIntervalMs = 10;
    DeviceWatcher watcher(options, nullptr);
    QCOMPARE(watcher.source(), DeviceWatcher::Source::Polling);
    // The spy must be connected before the folder changes, or the first signal could be missed.
    QSignalSpy changed(&watcher, &DeviceWatcher::devicesChanged);

    QVERIFY(QDir(classFolder.path()).mkdir(QStringLiteral("hidraw1")));
    QVERIFY(changed.wait());
    QTest::qWait(100); // several polls of an unchanged folder
    // Still one: the signal follows a change in the folder, not each poll.
    QCOMPARE(changed.count(), 1);

    // A removal counts as a change like an addition and brings exactly one more signal.
    QVERIFY(QDir(classFolder.path()).rmdir(QStringLiteral("hidraw0")));
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 2);
}

// A QCoreApplication is enough here: the polling test needs an event loop for its timer and
// signals, but no test needs a display.
QTEST_GUILESS_MAIN(TestHidapiBackend)
#include "tst_hidapibackend.moc"
