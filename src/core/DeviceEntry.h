// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"

#include <QString>

// One HID device as listed to a client other than the window: what the system tells of it,
// its product string, and whether it is a board.
struct DeviceEntry : HidDeviceInfo {
    QString product;      // empty when it cannot be read
    bool isBoard = false; // the board's IDs, then the marker in its product string
};
