// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The thread that runs the event loop of every handle: board sessions, their readers'
// hand-overs, timers and self-tests live there, so the caller needs no event loop of its own.
//
// A C library has no context argument to hang this on and Qt allows one application object a
// process, so there is one runtime per process, started at the first call. In a program
// without a Qt application object the runtime makes one on its own thread (keeping the
// process's locale as it was, the thread using the environment's); in a Qt program it is a
// QThread beside the program's application object, which must then exist before the first
// call.
//
// Started by the first call, never when the library is loaded: on Windows a DLL's start-up
// runs under the loader's lock, where no thread may be waited for and no application object
// made. How it ends is the platform's (LibraryRuntime_linux.cpp, LibraryRuntime_win.cpp).
class LibraryRuntime {
public:
    static LibraryRuntime& instance();
    ~LibraryRuntime();
    LibraryRuntime(const LibraryRuntime&) = delete;
    LibraryRuntime& operator=(const LibraryRuntime&) = delete;

    // An object living on the loop's thread: a parent for a handle's objects.
    QObject* home() const { return m_home; }
    // Runs work on the loop's thread and returns once it is done (at once when called there).
    void call(const std::function<void()>& work);
    bool isLoopThread() const;

private:
    LibraryRuntime();
    // The platform's: makes the calling thread convert text in the environment's locale,
    // until the result is released (null where nothing needs it).
    static std::shared_ptr<void> useEnvironmentLocale();

    struct Private;
    std::unique_ptr<Private> m_d;
    QObject* m_home = nullptr;
};
