// SPDX-License-Identifier: MIT
#pragma once

#include "HidError.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// Report byte lengths, each counting the report-ID byte (65 for a 64-byte payload).

struct HidCaps {
    quint16 InputReportByteLength = 0;
    quint16 OutputReportByteLength = 0;
    quint16 FeatureReportByteLength = 0;
    bool NumberedReports = false;
};

// What the operating system tells about one HID device without opening it.
struct HidDeviceInfo {
    QString path;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 versionNumber = 0;
    QString serialNumber; // empty when the device gives none
    QString physicalPort; // udev ID_PATH; empty when unknown
};

// An open device. read() is called only by the device's reader thread; write() only by the UI
// thread; both may run at the same time.
class HidBackendHandle {
public:
    virtual ~HidBackendHandle() = default;

    // Reads one report into buf (at most len bytes), framed as report ID + payload.
    // Returns the byte count, 0 on timeout, -1 on error with *error set to the system code.
    // A timeout of 0 takes only a report that is already there.
    virtual int read(quint8* buf, std::size_t len, int timeoutMs, HidError* error) = 0;

    // Writes one report framed as report ID + payload. Returns false on failure, with *error
    // set to the system code.
    virtual bool write(const quint8* data, std::size_t len, std::size_t* written,
                       HidError* error) = 0;

    // From any thread: a read() waiting now or next returns 0 at once, so a reader being
    // stopped need not wait out its timeout. Without it, the timeout bounds the wait.
    virtual void wakeReader() {}
};

// What the operating system offers. Lives on the UI thread, except open(), which a reader
// thread may call to retry a device it could not open yet.
class HidBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HidBackend() override = default;

    virtual QList<HidDeviceInfo> enumerate() = 0;

    // The product string, or nothing when it cannot be read.
    virtual std::optional<QString> productString(const QString& path) = 0;

    // Capabilities from the device's report descriptor, or nothing when it cannot be read
    // or parsed.
    virtual std::optional<HidCaps> capabilities(const QString& path) = 0;

    // Opens for reading and writing; on failure returns null and sets *error.
    virtual std::unique_ptr<HidBackendHandle> open(const QString& path, HidError* error) = 0;

    // Another backend over the same devices, for a thread of its own: a backend lives on one
    // thread, and a station reads and tests each board on its own.
    virtual std::unique_ptr<HidBackend> createPeer() const = 0;

signals:
    // The set of devices may have changed; the controller scans.
    void devicesChanged();
};
