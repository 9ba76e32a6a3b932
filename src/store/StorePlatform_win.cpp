// SPDX-License-Identifier: MIT
#include "StorePlatform.h"

#include <iterator>

#include <windows.h>

// Asks Windows for the account name; size counts the terminator, so alice gives 6 and 5 characters
// are kept.
QString StorePlatform::loginName() {
    // UNLEN (256) and its terminator.
    wchar_t name[257] = {};
    DWORD size = DWORD(std::size(name));
    if (::GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size - 1));
    return {};
}

bool StorePlatform::postgresqlAvailable() {
    return false;
}
