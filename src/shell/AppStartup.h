// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// What the program sets up around its application object: the environment before it is made,
// then its names, fonts and icon before the window.
namespace AppStartup {
// Call before the application object exists. Each platform's in its own file
// (AppStartup_linux.cpp, AppStartup_win.cpp).
void prepareEnvironment();
void configure();
// The same for another program sharing the window (the demo).
void configure(const QString& applicationName, const QString& desktopFileName);
} // namespace AppStartup
