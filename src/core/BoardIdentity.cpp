// SPDX-License-Identifier: MIT
#include "BoardIdentity.h"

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
} // namespace BoardIdentity
