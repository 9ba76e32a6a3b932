// SPDX-License-Identifier: MIT
#include "HidError.h"

#include <windows.h>

// Maps between Win32 error codes and the program's meanings, and fetches the system's text for a
// code. Several codes share one meaning, so a round trip may change the code:
// ERROR_SHARING_VIOLATION reads as Busy, which is written as ERROR_BUSY. Other becomes
// ERROR_GEN_FAILURE and reads back as Io.
HidError HidError::of(Meaning meaning) {
    switch (meaning) {
    case Meaning::None:
        return {};
    case Meaning::DeviceGone:
        return fromSystem(ERROR_DEVICE_NOT_CONNECTED);
    case Meaning::Io:
    case Meaning::Other:
        return fromSystem(ERROR_GEN_FAILURE);
    case Meaning::AccessDenied:
        return fromSystem(ERROR_ACCESS_DENIED);
    case Meaning::Busy:
        return fromSystem(ERROR_BUSY);
    case Meaning::BadLength:
        return fromSystem(ERROR_BAD_LENGTH);
    case Meaning::InvalidArgument:
        return fromSystem(ERROR_INVALID_PARAMETER);
    }
    return fromSystem(ERROR_GEN_FAILURE);
}

HidError::Meaning HidError::meaning() const {
    switch (m_code) {
    case ERROR_SUCCESS:
        return Meaning::None;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
        return Meaning::DeviceGone;
    case ERROR_GEN_FAILURE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return Meaning::Io;
    case ERROR_ACCESS_DENIED:
        return Meaning::AccessDenied;
    case ERROR_BUSY:
    case ERROR_SHARING_VIOLATION:
        return Meaning::Busy;
    case ERROR_BAD_LENGTH:
    case ERROR_INVALID_USER_BUFFER:
        return Meaning::BadLength;
    case ERROR_INVALID_PARAMETER:
        return Meaning::InvalidArgument;
    default:
        return Meaning::Other;
    }
}

QString HidError::text() const {
    if (m_code == ERROR_SUCCESS)
        return {};
    wchar_t* buffer = nullptr;
    // The system allocates the text, so the pointer's own address is passed and LocalFree must
    // release it. Inserts are ignored because no arguments are supplied for placeholders in a
    // message.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, m_code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // System messages usually end in a line break, which trimmed() removes. A length of 0 means
    // the call failed; code 9999 would then show as "error 9999".
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(m_code);
    ::LocalFree(buffer);
    return text;
}
