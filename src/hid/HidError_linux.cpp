// SPDX-License-Identifier: MIT
#include "HidError.h"

#include <cerrno>
#include <cstring>

// Maps between errno values and the meanings the rest of the program tests, and fetches the
// system's text for a code. The mapping loses detail: Other becomes EIO, which reads back as Io,
// and EPERM reads as AccessDenied, which is written as EACCES. Zero stands for no error
// throughout.
HidError HidError::of(Meaning meaning) {
    switch (meaning) {
    case Meaning::None:
        return {};
    case Meaning::DeviceGone:
        return fromSystem(ENODEV);
    case Meaning::Io:
    case Meaning::Other:
        return fromSystem(EIO);
    case Meaning::AccessDenied:
        return fromSystem(EACCES);
    case Meaning::Busy:
        return fromSystem(EBUSY);
    case Meaning::BadLength:
        return fromSystem(EMSGSIZE);
    case Meaning::InvalidArgument:
        return fromSystem(EINVAL);
    }
    // Reached only by a value outside the enumerators; it still yields an error, not success.
    return fromSystem(EIO);
}

HidError::Meaning HidError::meaning() const {
    switch (m_code) {
    case 0:
        return Meaning::None;
    case ENODEV:
        return Meaning::DeviceGone;
    case EIO:
        return Meaning::Io;
    case EACCES:
    case EPERM:
        return Meaning::AccessDenied;
    case EBUSY:
        return Meaning::Busy;
    case EMSGSIZE:
        return Meaning::BadLength;
    case EINVAL:
        return Meaning::InvalidArgument;
    default:
        return Meaning::Other;
    }
}

QString HidError::text() const {
    if (m_code == 0)
        return {};
    // The GNU strerror_r: thread-safe, and it returns its text (the buffer or a constant).
    char buffer[256] = {};
    return QString::fromLocal8Bit(strerror_r(int(m_code), buffer, sizeof buffer));
}
