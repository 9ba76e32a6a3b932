// SPDX-License-Identifier: MIT
#pragma once

// What the program sets up around its application object: the environment before it is made,
// then its names, fonts and icon before the window.
namespace AppStartup {
// Call before the application object exists.
void prepareEnvironment();
void configure();
} // namespace AppStartup
