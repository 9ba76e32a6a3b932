// SPDX-License-Identifier: MIT
#pragma once

#include "HidDeviceController.h"

#include <memory>
#include <vector>

class HidDevice;

// The inside of a HidDeviceController, shared with its devices.
struct HidDeviceController::Private {
    explicit Private(HidDeviceController* q, std::unique_ptr<HidBackend> backend);

    // While the controller raises events, released devices are kept alive until the outermost
    // call returns, so no handler can pull a device out from under the code that raised it.
    class Busy {
    public:
        explicit Busy(Private* d);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Private* m_d;
    };

    int indexOf(const HidDevice* dev) const;
    std::vector<HidDevice*> snapshot() const;
    bool checkOut(HidDevice* dev);
    void release(HidDevice* dev);
    void scan(bool initial);
    bool removeAbsent(const QList<HidDeviceInfo>& present);
    bool addNewlyPresent(const QList<HidDeviceInfo>& present);
    void raiseUnplugAndRemoval(HidDevice* dev);

    HidDeviceController* q;
    std::unique_ptr<HidBackend> backend;
    std::vector<std::unique_ptr<HidDevice>> devices;
    std::vector<std::unique_ptr<HidDevice>> released;
    int busy = 0;
    bool scanning = false;
    bool scanAgain = false;
    bool scanAgainInitial = false;
};
