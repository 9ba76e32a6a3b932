// SPDX-License-Identifier: MIT
#include "SystemHidBackend.h"

#include "HidReader.h"
#include "HidapiBackend.h"

#include <sched.h>

std::unique_ptr<HidBackend> createSystemHidBackend(QObject* parent) {
    return std::make_unique<HidapiBackend>(parent);
}

// The reader cannot hold a processor: each turn blocks in a read, naps during a flood, or
// pauses after an error. Reset on fork, so nothing started from this thread inherits it.
void raiseReaderThreadPriority() {
    sched_param param{};
    param.sched_priority = HidReader::RealTimePriority;
    (void)::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}
