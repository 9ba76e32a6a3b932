// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The virtual board running as a child process, its printed lines read back one by one.
// The child is killed and reaped when this object goes, whatever happened.
class BoardProcess {
public:
    BoardProcess() = default;
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // Starts `program` with `arguments`; an error text, or nothing on success.
    std::optional<std::string> start(const std::string& program,
                                     const std::vector<std::string>& arguments);
    bool signal(int number) const;
    // The next line the board printed, without its newline; nothing on timeout or end.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
    // Waits for the line `expected`, skipping others; false on timeout.
    bool waitForLine(const std::string& expected, std::chrono::milliseconds timeout);
    // The exit status once it ended within `timeout`; nothing otherwise.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
};
