// SPDX-License-Identifier: MIT
// What the lock is on every system; each system's side is in its own file.
#include "BoardLock.h"

#include <utility>

QString BoardLock::Holder::text() const {
    if (pid <= 0)
        return {};
    const QString pidText = QStringLiteral("pid %1").arg(pid);
    return program.isEmpty() ? pidText : QStringLiteral("%1 (%2)").arg(program, pidText);
}

BoardLock::~BoardLock() {
    unlock();
}

BoardLock::BoardLock(BoardLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_locked(std::exchange(other.m_locked, false))
    , m_devicePath(std::move(other.m_devicePath))
    , m_target(std::move(other.m_target))
    , m_holder(std::move(other.m_holder))
    , m_errorCode(other.m_errorCode) {}

BoardLock& BoardLock::operator=(BoardLock&& other) noexcept {
    if (this != &other) {
        unlock();
        m_fd = std::exchange(other.m_fd, -1);
        m_locked = std::exchange(other.m_locked, false);
        m_devicePath = std::move(other.m_devicePath);
        m_target = std::move(other.m_target);
        m_holder = std::move(other.m_holder);
        m_errorCode = other.m_errorCode;
    }
    return *this;
}

QString BoardLock::lockFolder() {
    return qEnvironmentVariable("TRELLANE_LOCK_DIR");
}
