// SPDX-License-Identifier: MIT
#include "StorePlatform.h"

#include <pwd.h>
#include <unistd.h>

// Names the account by the effective user id, falling back to USER when it has no passwd entry.
QString StorePlatform::loginName() {
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

bool StorePlatform::postgresqlAvailable() {
    return true;
}
