// SPDX-License-Identifier: MIT
#include "BoardProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Launches a board program with posix_spawn and reads its standard output through a pipe, without
// Qt. Bytes gather in m_buffer until nextLine() can cut off a line, and waitForLine() is built on
// top of that. A positive m_pid means a child that has not been reaped yet; signal(),
// waitForExit() and the destructor all depend on it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left becomes 1 and poll() still sleeps instead of spinning. A passed
// deadline gives 0, because poll() takes a negative timeout as endless.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

BoardProcess::~BoardProcess() {
    // After waitForExit() has reaped the child m_pid is -1, so a reused pid is never killed here.
    // Otherwise waitpid() keeps a zombie from staying behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        ::close(m_output);
}

std::optional<std::string> BoardProcess::start(const std::string& program,
                                               const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output loses close-on-exec, so the child keeps that one while both
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must stay alive and unchanged until the spawn
    // returns.
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The error is the return value, not errno. The parent then drops its write end, or read()
    // would never report end of file after the child exits.
    const int error = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        m_pid = -1;
        ::close(pipeFds[0]);
        return "cannot start " + program + ": " + std::strerror(error);
    }
    m_output = pipeFds[0];
    return std::nullopt;
}

bool BoardProcess::signal(int number) const {
    return m_pid > 0 && ::kill(m_pid, number) == 0;
}

std::optional<std::string> BoardProcess::nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, so even a zero timeout returns one that has already arrived.
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        pollfd fd{m_output, POLLIN, 0};
        const int ready = ::poll(&fd, 1, remainingMs(deadline));
        // An interrupted poll() is retried with only the time that remains.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        // End of file gives the same empty result as a timeout; text without a final newline stays
        // in m_buffer.
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

bool BoardProcess::waitForLine(const std::string& expected, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // All reads share one deadline, and lines that don't match are lost.
    while (auto line = nextLine(std::chrono::milliseconds(remainingMs(deadline)))) {
        if (*line == expected)
            return true;
    }
    return false;
}

std::optional<int> BoardProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Marks the child as reaped, so a second call returns nothing.
            m_pid = -1;
            // Follows the shell convention: death by SIGTERM (15) gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}
