#pragma once

#include <QLatin1StringView>
#include <QtGlobal>

// How the 256-channel interface is recognised among the HID devices.
inline constexpr quint16 InterfaceVendorID = 0x1234;
inline constexpr quint16 InterfaceProductID = 0x0001;
inline constexpr QLatin1StringView InterfaceNameMarker{"veltrac"};

// State texts of the string table.
inline constexpr int StrInterfaceNotDetected = 64916;
inline constexpr int StrInterfaceDetected = 64917;
