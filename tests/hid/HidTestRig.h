// SPDX-License-Identifier: MIT
#pragma once

#include "HidDevice.h"
#include "HidDeviceController.h"
#include "SimulatedBackend.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

// A controller over a simulated backend, with every controller event written to a log.
struct HidTestRig {
    // The controller takes the backend over, so `sim` is read from the unique_ptr before the move
    // empties it and is valid only while `ctl` lives. The callbacks capture `this`: keep a rig
    // where it was built, or they would write to the log of the old object.
    HidTestRig() {
        auto backend = std::make_unique<SimulatedBackend>();
        sim = backend.get();
        ctl = std::make_unique<HidDeviceController>(std::move(backend));
        ctl->OnArrival = [this](HidDevice* dev) { log << "arrival:" + name(dev); };
        ctl->OnRemoval = [this](HidDevice* dev) { log << "removal:" + name(dev); };
        ctl->OnDeviceUnplug = [this](HidDevice* dev) { log << "unplug:" + name(dev); };
        ctl->OnDeviceChange = [this](QObject* sender) {
            log << (sender == ctl.get() ? "change" : "change:other");
        };
    }

    // The path comes from the name alone, so two calls with one name and different versions
    // describe different devices at the same path.
    static SimulatedBackend::Device device(const QString& name, quint16 version = 1) {
        SimulatedBackend::Device dev;
        dev.path = "sim:" + name;
        dev.vendorId = 0x1000;
        dev.productId = 0x0002;
        dev.versionNumber = version;
        dev.productString = "Device " + name;
        return dev;
    }

    // Drops the four characters of "sim:", so "sim:board" becomes "board". Paths must start with
    // that prefix.
    static QString name(const HidDevice* dev) { return dev->Path().mid(4); }

    // The list as names, an unplugged device marked with '!'.
    QStringList list() const {
        QStringList names;
        for (int i = 0; i < ctl->Count(); ++i) {
            HidDevice* dev = ctl->Device(i);
            names << name(dev) + (dev->IsPluggedIn() ? "" : "!");
        }
        return names;
    }

    // Gives the first match in the controller's order, or null when no listed device has the name.
    HidDevice* find(const QString& devName) const {
        for (int i = 0; i < ctl->Count(); ++i) {
            if (name(ctl->Device(i)) == devName)
                return ctl->Device(i);
        }
        return nullptr;
    }

    // Runs the queued notifications and the scans they start.
    static void pump() {
        // Several passes, since handling one event can queue another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Not owned: `ctl` holds the backend.
    SimulatedBackend* sim = nullptr;
    std::unique_ptr<HidDeviceController> ctl;
    QStringList log;
};
