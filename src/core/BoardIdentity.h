// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"

#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

// How the 256-channel interface is recognised among the HID devices.
inline constexpr quint16 InterfaceVendorID = 0x1234;
inline constexpr quint16 InterfaceProductID = 0x0001;
inline constexpr QLatin1StringView InterfaceNameMarker{"veltrac"};

// State texts of the string table.
inline constexpr int StrInterfaceNotDetected = 64916;
inline constexpr int StrInterfaceDetected = 64917;

namespace BoardIdentity {
// The IDs alone: checked first, so a product string is read only from candidates.
bool hasBoardIds(quint16 vendorId, quint16 productId);
// The marker anywhere in the product string, with only A-Z folded.
bool hasMarker(const QString& productString);
// Whether a device seen now is the board known before, back or still there: the same IDs,
// serial number and physical port. With neither serial nor port known, only the path tells
// two boards apart.
bool isSameBoard(const HidDeviceInfo& known, const HidDeviceInfo& seen);
// The same board, still at its path: what an open handle of it is still worth.
bool isStillPresent(const HidDeviceInfo& known, const QList<HidDeviceInfo>& present);
} // namespace BoardIdentity
