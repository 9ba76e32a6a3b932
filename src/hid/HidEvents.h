// SPDX-License-Identifier: MIT
#pragma once

#include "HidError.h"

#include <QtGlobal>

#include <functional>

class HidDevice;
class QObject;

// Event handlers, assigned like properties; an empty handler is not called.
using HidEnumerateEvent = std::function<bool(HidDevice* dev, int idx)>;
using HidDeviceEvent = std::function<void(HidDevice* dev)>;
using HidNotifyEvent = std::function<void(QObject* sender)>;
using HidDataEvent =
    std::function<void(HidDevice* dev, quint8 reportId, const quint8* data, quint16 size)>;
using HidDataErrorEvent = std::function<void(HidDevice* dev, HidError error)>;
