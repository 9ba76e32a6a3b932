// SPDX-License-Identifier: MIT
#include "SignalNotifier.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {
// The write end of the self-pipe, read by the signal handler. The one piece of static state:
// a handler receives nothing but the signal's number.
std::atomic<int> signalPipeWriteFd{
    -1}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void writeSignalToPipe(int signalNumber) {
    // The handler can interrupt code that has yet to read errno after a failed call, and write()
    // may change it, so the old value is put back on the way out.
    const int savedErrno = errno;
    const int fd = signalPipeWriteFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signalNumber);
        // The result is dropped on purpose: the pipe does not block, so a full one costs this byte
        // rather than stalling the interrupted thread.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

struct SignalNotifier::State {
    int readFd = -1;
    int writeFd = -1;
    QSocketNotifier* notifier = nullptr;
    std::array<struct sigaction, 2> previous{}; // SIGINT, SIGTERM as they were
};

SignalNotifier::SignalNotifier(QObject* parent)
    : QObject(parent) {
    int fds[2];
    // With another notifier alive or no pipe to be had, m_state stays null: isActive() is false
    // and the signals keep their handling.
    if (signalPipeWriteFd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_state = std::make_unique<State>();
    m_state->readFd = fds[0];
    m_state->writeFd = fds[1];
    // Set before the handlers go in, so the first signal already finds the pipe.
    signalPipeWriteFd.store(m_state->writeFd);
    m_state->notifier = new QSocketNotifier(m_state->readFd, QSocketNotifier::Read, this);
    connect(m_state->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Reads until the pipe is empty, which ends the loop only because the read end does not
        // block.
        while (::read(m_state->readFd, &byte, 1) == 1)
            emit received(byte);
    });

    struct sigaction action = {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action after one delivery, separately for SIGINT and
    // SIGTERM.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_state->previous[i]);
}

SignalNotifier::~SignalNotifier() {
    if (!m_state)
        return;
    // Teardown runs backwards: handlers, then the shared descriptor, then the notifier, and the
    // descriptors it watched last.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_state->previous[i], nullptr);
    signalPipeWriteFd.store(-1);
    delete m_state->notifier;
    ::close(m_state->readFd);
    ::close(m_state->writeFd);
}

void SignalNotifier::ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

#include "moc_SignalNotifier.cpp"
