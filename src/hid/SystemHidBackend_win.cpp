// SPDX-License-Identifier: MIT
#include "SystemHidBackend.h"

#include "WinHidBackend.h"

#include <windows.h>

std::unique_ptr<HidBackend> createSystemHidBackend(QObject* parent) {
    return std::make_unique<WinHidBackend>(parent);
}

// Time-critical within the process's class: above the UI thread, below the system's own
// real-time work, which a normal process cannot reach anyway.
void raiseReaderThreadPriority() {
    (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}
