// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <chrono>

// The one clock of every report timestamp: monotonic, in nanoseconds from an arbitrary origin.
namespace MonotonicClock {
inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace MonotonicClock
