// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The application icon, built into the executable in the sizes a Linux desktop asks for.
class AppIcon {
public:
    static QIcon icon();
};
