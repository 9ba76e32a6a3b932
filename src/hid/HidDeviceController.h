// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"
#include "HidEvents.h"

#include <QObject>

#include <memory>

class HidDevice;

// The ordered list of HID devices, their check-out, readers and the device-change scan.
// Lives on the UI thread; every event is raised there.
class HidDeviceController : public QObject {
    Q_OBJECT
public:
    // Posts itself one device-change notification, so the first scan runs the first time
    // pending events are processed.
    explicit HidDeviceController(std::unique_ptr<HidBackend> backend, QObject* parent = nullptr);
    // Stops every reader and releases every device.
    ~HidDeviceController() override;

    HidBackend* Backend() const;
    int Count() const;
    HidDevice* Device(int idx) const;

    // Calls OnEnumerate for each plugged-in device in list order until it returns false.
    void Enumerate();
    bool CheckOutByIndex(HidDevice*& dev, int idx);
    // -1 for vid or pid matches any.
    bool CheckOutByID(HidDevice*& dev, int vid, int pid);
    void CheckIn(HidDevice*& dev);

    // The device-change scan; ignored while a scan runs.
    void DeviceChange();

    HidEnumerateEvent OnEnumerate;
    HidDeviceEvent OnArrival;
    HidDeviceEvent OnRemoval;
    HidNotifyEvent OnDeviceChange;
    // Given to every device at its creation.
    HidDeviceEvent OnDeviceUnplug;
    HidDataEvent OnDeviceData;
    HidDataErrorEvent OnDeviceDataError;

private:
    struct Private;
    std::unique_ptr<Private> m_d;
    friend class HidDevice;
};
