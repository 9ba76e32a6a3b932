// SPDX-License-Identifier: MIT
#include "LibraryRuntime.h"

#include <windows.h>

namespace {
// The loop's thread runs the DLL's code until the process ends: a FreeLibrary (a host that
// unloads what it loaded) must not take that code away from under it.
void pinThisModule() {
    HMODULE module = nullptr;
    (void)::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(&pinThisModule), &module);
}
} // namespace

// Never destroyed. A DLL's static objects are destroyed from its DLL_PROCESS_DETACH, under the
// loader's lock and after ExitProcess has already ended every other thread: joining the
// loop's thread or posting to its dead loop there can only hang. The system takes the thread
// with the process and closes its handles, which releases the board's lock as a crash does;
// a program that wants its boards put down in order calls trellane_close, which runs on the
// loop and returns once the board is released.
LibraryRuntime& LibraryRuntime::instance() {
    static LibraryRuntime* const runtime = [] {
        pinThisModule();
        return new LibraryRuntime;
    }();
    return *runtime;
}

// The Windows backend gets device strings as UTF-16 and converts them itself: nothing of the
// C library's locale is used.
std::shared_ptr<void> LibraryRuntime::useEnvironmentLocale() {
    return nullptr;
}
