// SPDX-License-Identifier: MIT
#pragma once

// What the program sets up around its application object: the environment before it is made,
// then its names, fonts and icon before the window.
namespace AppStartup {
// Call before the application object exists. Each platform's in its own file
// (AppStartup_linux.cpp, AppStartup_win.cpp).
void prepareEnvironment();
void configure();
} // namespace AppStartup
