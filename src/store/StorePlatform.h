// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The platform seam of the results store: StorePlatform_linux.cpp and StorePlatform_win.cpp.
namespace StorePlatform {

// The account behind the process, from the system, not from a variable anyone can set.
QString loginName();

// Whether this build can reach a PostgreSQL server: the Windows build ships Qt's SQLite
// driver only.
bool postgresqlAvailable();

} // namespace StorePlatform
