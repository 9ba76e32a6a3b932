// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceEntry.h"

#include <QJsonArray>
#include <QList>

// The HID devices present as JSON: what `trellane-cli list --json` prints and the library's
// board list gives, one array of {path, vendorId, productId, version, serial, product, port,
// board, topic (boards only)}.
namespace DeviceListJson {
QJsonArray toJson(const QList<DeviceEntry>& devices);
}
