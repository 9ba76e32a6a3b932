// SPDX-License-Identifier: MIT
#include "BoardIdentity.h"

#include <algorithm>

namespace {
// Only A-Z are folded, so no locale can change what counts as the marker.
QString asciiLower(QString text) {
    for (QChar& c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}
} // namespace

namespace BoardIdentity {
bool hasBoardIds(quint16 vendorId, quint16 productId) {
    return vendorId == InterfaceVendorID && productId == InterfaceProductID;
}

bool hasMarker(const QString& productString) {
    return asciiLower(productString).contains(InterfaceNameMarker);
}

bool isSameBoard(const HidDeviceInfo& known, const HidDeviceInfo& seen) {
    if (seen.vendorId != known.vendorId || seen.productId != known.productId)
        return false;
    if (seen.serialNumber != known.serialNumber || seen.physicalPort != known.physicalPort)
        return false;
    return !(seen.serialNumber.isEmpty() && seen.physicalPort.isEmpty()) || seen.path == known.path;
}

bool isStillPresent(const HidDeviceInfo& known, const QList<HidDeviceInfo>& present) {
    return std::any_of(present.begin(), present.end(), [&known](const HidDeviceInfo& seen) {
        return seen.path == known.path && isSameBoard(known, seen);
    });
}
} // namespace BoardIdentity
