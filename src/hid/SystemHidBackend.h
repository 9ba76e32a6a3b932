// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"

#include <memory>

// The platform seam of the device path: the operating system's own HID devices, through
// HidapiBackend (hidraw) on Linux and WinHidBackend (SetupAPI and the HID class driver) on
// Windows; CMake builds one of SystemHidBackend_linux.cpp and SystemHidBackend_win.cpp.
// Create it after the application object (device strings are decoded with its locale).
std::unique_ptr<HidBackend> createSystemHidBackend(QObject* parent = nullptr);

// Asked for by HidReader::RealTimeVariable: the calling reader thread is raised above the
// other threads where the process may, so the device's queue is emptied even while the UI
// thread holds the processor. Refused without the privilege: the thread stays as it is.
void raiseReaderThreadPriority();
