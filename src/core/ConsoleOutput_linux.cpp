// SPDX-License-Identifier: MIT
#include "ConsoleOutput.h"

void ConsoleOutput::useUtf8() {}
