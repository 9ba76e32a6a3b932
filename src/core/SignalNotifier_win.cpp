// SPDX-License-Identifier: MIT
#include "SignalNotifier.h"

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <windows.h>

namespace {
// Windows ends the process as soon as the handler of a closing console returns, and at the
// latest a few seconds after the close: the handler waits for the program to let go of its
// notifier (having put the board back) within this bound.
constexpr auto kCloseGraceMs = std::chrono::milliseconds(4500);

// The notifier the console handler reaches, which runs on a thread of its own the system
// starts. The one piece of static state: a handler receives nothing but the event's kind.
struct Current {
    std::mutex mutex;
    std::condition_variable released;
    SignalNotifier* notifier = nullptr;
    bool interrupted = false; // a Ctrl+C was passed on already
};

Current& current() {
    static Current state; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
    return state;
}

BOOL WINAPI onConsoleControl(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    Current& state = current();
    std::unique_lock lock(state.mutex);
    SignalNotifier* const notifier = state.notifier;
    // No notifier, or a second Ctrl+C while the first is being handled: the system's own
    // handling, which ends the program.
    if (!notifier || (interrupt && state.interrupted))
        return FALSE;
    const int number = interrupt ? SIGINT : SIGTERM;
    state.interrupted = state.interrupted || interrupt;
    QMetaObject::invokeMethod(
        notifier, [notifier, number] { emit notifier->received(number); }, Qt::QueuedConnection);
    if (!interrupt)
        state.released.wait_for(lock, kCloseGraceMs, [&state] { return !state.notifier; });
    return TRUE;
}
} // namespace

struct SignalNotifier::State {};

SignalNotifier::SignalNotifier(QObject* parent)
    : QObject(parent) {
    Current& state = current();
    std::lock_guard lock(state.mutex);
    if (state.notifier || !::SetConsoleCtrlHandler(onConsoleControl, TRUE))
        return;
    state.notifier = this;
    state.interrupted = false;
    m_state = std::make_unique<State>();
}

SignalNotifier::~SignalNotifier() {
    if (!m_state)
        return;
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    Current& state = current();
    {
        std::lock_guard lock(state.mutex);
        state.notifier = nullptr;
    }
    state.released.notify_all();
}

void SignalNotifier::ignoreBrokenPipe() {}
