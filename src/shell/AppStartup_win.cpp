// SPDX-License-Identifier: MIT
#include "AppStartup.h"

// Nothing to prepare: Windows has no session bus for Qt to wait for.
void AppStartup::prepareEnvironment() {}
