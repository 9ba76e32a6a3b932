// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// One HID device as listed to a client other than the window.
struct DeviceEntry {
    QString path;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 version = 0;
    QString serial;       // empty when the device gives none
    QString product;      // empty when it cannot be read
    QString port;         // udev ID_PATH of the device; empty when unknown
    bool isBoard = false; // the board's IDs, then the marker in its product string
};
