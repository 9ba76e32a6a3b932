// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"
#include "HidEvents.h"

#include <QObject>
#include <QString>

class HidDeviceController;

// The device's attribute record; Size is the record's own size in bytes.
struct HidAttributes {
    quint32 Size = 12;
    quint16 VendorID = 0;
    quint16 ProductID = 0;
    quint16 VersionNumber = 0;
};

// One HID device seen by a controller. Owned by the controller; the program only borrows it.
// Lives on the UI thread.
class HidDevice : public QObject {
    Q_OBJECT
public:
    ~HidDevice() override;

    bool IsPluggedIn() const;
    bool IsCheckedOut() const;
    const HidAttributes& Attributes() const;
    QString Path() const;
    // What the system listed: IDs, serial number and physical port.
    const HidDeviceInfo& Info() const;

    // Read from the device on first request, then kept; empty when it cannot be read.
    QString ProductName();
    // Read on first request; zero lengths when the device tells nothing usable.
    const HidCaps& Caps();

    // Opens the device if needed and writes toWrite bytes of report in one synchronous call.
    // On failure *error gets the open's or the write's error, DeviceGone once unplugged,
    // BadLength for a length of 0.
    bool WriteFile(const void* report, quint32 toWrite, quint32& bytesWritten,
                   HidError* error = nullptr);

    // Opens the device if it is not open yet, as a write or the reader would; false with the
    // system's code in *error when it cannot be (AccessDenied without the rights to its node,
    // DeviceGone once unplugged). The handle is the one the reader and the writes share.
    bool Open(HidError* error = nullptr);

    // Checks this device out of its controller; false when unplugged or already checked out.
    bool CheckOut();

    HidDataEvent OnData() const;
    // Stops the reader when the handler is empty, stores it, then starts the reader when the
    // device is checked out, plugged in and has a handler.
    void SetOnData(HidDataEvent handler);
    HidDataErrorEvent OnDataError;
    HidDeviceEvent OnUnplug;

    // Inside an OnData or OnDataError handler: when the reader got that report (MonotonicClock).
    qint64 DataTimeNs() const;

    // Whether a reader runs for this device now.
    bool IsReading() const;
    // Reports and read errors our reader took from the device that OnData and OnDataError
    // have not been given yet.
    quint64 UndeliveredReports() const;

    // Reports our own reader had to let go because the UI thread fell behind.
    quint64 DroppedReports() const;

private:
    friend class HidDeviceController;
    HidDevice(HidDeviceController* controller, const HidDeviceInfo& info);
    struct Private;
    std::unique_ptr<Private> m_d;
};
