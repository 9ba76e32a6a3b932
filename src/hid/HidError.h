// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// A failure on the device path as one value from the backend to whoever shows it: the system's
// own code (errno on Linux, a Win32 error code on Windows), what that code means to us, and
// the system's text for it. The meaning and the text come from each system's own file.
class HidError {
public:
    enum class Meaning {
        None,         // no error
        DeviceGone,   // the device is no longer there
        Io,           // the transfer failed; hidraw says this once its node is gone
        AccessDenied, // no rights to the device (the udev rule is missing)
        Busy,         // held by someone else
        BadLength,    // the report does not fit the length the device declares
        InvalidArgument,
        Other,
    };

    constexpr HidError() = default;
    // The system's code as it gave it; 0 is no error.
    static constexpr HidError fromSystem(quint32 code) { return HidError(code); }
    // Our own failures, in the system's words.
    static HidError of(Meaning meaning);

    constexpr quint32 code() const { return m_code; }
    constexpr bool isError() const { return m_code != 0; }
    constexpr explicit operator bool() const { return isError(); }
    Meaning meaning() const;
    // The system's own text for the code, in the system's language.
    QString text() const;

    friend constexpr bool operator==(HidError, HidError) = default;

private:
    constexpr explicit HidError(quint32 code)
        : m_code(code) {}
    quint32 m_code = 0;
};

// The backends report failures through an optional out-parameter.
inline void setErrorCode(HidError* error, int code) {
    if (error)
        *error = HidError::fromSystem(static_cast<quint32>(code));
}
