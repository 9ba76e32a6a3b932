// SPDX-License-Identifier: MIT
#include "ConsoleOutput.h"

#include <windows.h>

// Without a console (output redirected to a file or a pipe) this fails and nothing changes:
// the bytes go out as UTF-8 either way.
void ConsoleOutput::useUtf8() {
    ::SetConsoleOutputCP(CP_UTF8);
}
