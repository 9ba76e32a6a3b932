// SPDX-License-Identifier: MIT
#pragma once

// The platform seam of the command line's console: ConsoleOutput_linux.cpp and
// ConsoleOutput_win.cpp.
namespace ConsoleOutput {

// The programs write UTF-8. A Windows console shows text in its own code page (the OEM one by
// default, which garbles every accent) unless told; a Linux terminal needs nothing.
void useUtf8();

} // namespace ConsoleOutput
