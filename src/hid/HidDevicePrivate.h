// SPDX-License-Identifier: MIT
#pragma once

#include "HidDevice.h"
#include "HidReader.h"

#include <memory>
#include <mutex>
#include <optional>

// The inside of a HidDevice, shared with its controller.
struct HidDevice::Private {
    Private(HidDevice* q, HidDeviceController* controller, const HidDeviceInfo& info);

    bool canRead() const;
    // Starts the reader when checked out, plugged in and given a data handler.
    void startReaderIfReady();
    void stopReader();
    // Stops the reader first: a handle is never closed under its reader.
    void close();
    // Any thread.
    HidBackendHandle* openedHandle(HidError* error);
    // UI thread: hands the queued reports of one notification to the handlers.
    void deliver(quint64 generation);
    // The device is gone: what its reader took before (reports, then the read error of the
    // vanished node) goes to the handlers now, ahead of the unplug.
    void deliverBeforeRemoval();
    void postDeliver(quint64 generation);

    HidDevice* q;
    HidDeviceController* controller;
    HidBackend* backend;
    const QString path;
    HidAttributes attributes;
    const HidDeviceInfo info; // as the system listed it
    bool pluggedIn = true;
    bool checkedOut = false;
    bool released = false; // out of the controller's list, waiting to be deleted

    std::optional<QString> productName;
    std::optional<HidCaps> caps;
    HidDataEvent onData;
    quint64 onDataVersion = 0; // counts replacements, so a delivery copies onData only then

    std::mutex handleMutex; // the reader may open the device while the UI thread writes
    std::unique_ptr<HidBackendHandle> handle;

    std::unique_ptr<HidReader> reader;
    bool delivering = false;
    bool deliverAgain = false;
    qint64 dataTimeNs = 0; // of the report being delivered
};
