// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The program's numbered texts, kept in a resource table and looked up by number.
class StringTable {
public:
    // The text for the number, or an empty string when the table has none.
    static QString Load(int id);
};
