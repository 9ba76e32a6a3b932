// SPDX-License-Identifier: MIT
#include "HidReader.h"

#include "MonotonicClock.h"
#include "SystemHidBackend.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {
std::size_t effectiveLength(std::size_t reportLength) {
    if (reportLength == 0)
        return HidReader::MaxReportLength;
    return std::min(reportLength, HidReader::MaxReportLength);
}

std::size_t ringCapacityFor(std::size_t length) {
    return std::clamp<std::size_t>(HidReader::RingBytes / length, 64, HidReader::MaxRingReports);
}
} // namespace

HidReader::HidReader(std::size_t reportLength, Opener opener, Notify notify)
    : m_opener(std::move(opener))
    , m_notify(std::move(notify))
    , m_ring(effectiveLength(reportLength), ringCapacityFor(effectiveLength(reportLength)))
    , m_batch(m_ring.slotSize(), m_ring.capacity())
    , m_staging(m_ring.slotSize(), std::min(DrainReports, m_ring.capacity()))
    , m_realTime(qEnvironmentVariableIntValue(RealTimeVariable) == 1) {}

HidReader::~HidReader() {
    stop();
}

void HidReader::start() {
    if (isRunning())
        return;
    m_stopping.store(false);
    m_thread = std::thread([this] { run(); });
}

void HidReader::stop() {
    stopKeepingQueue();
    std::lock_guard lock(m_queueMutex);
    m_undelivered.fetch_sub(m_ring.size());
    m_ring.clear();
    m_pending = false;
    ++m_generation;
}

// The thread ends its current read first: a read already woken by the device going away still
// queues that read's error.
void HidReader::stopKeepingQueue() {
    if (!isRunning())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping.store(true);
        if (HidBackendHandle* handle = m_reading.load())
            handle->wakeReader();
    }
    m_stopSignal.notify_all();
    m_thread.join();
    m_reading.store(nullptr);
}

ReportRing* HidReader::take(quint64 generation) {
    std::lock_guard lock(m_queueMutex);
    if (generation != m_generation)
        return nullptr;
    m_pending = false;
    m_batch.clear();
    m_ring.swap(m_batch);
    m_undelivered.fetch_sub(m_batch.size());
    return &m_batch;
}

quint64 HidReader::generation() const {
    return m_generation.load(std::memory_order_acquire);
}

void HidReader::run() {
    if (m_realTime)
        raiseReaderThreadPriority();
    std::vector<quint8> buffer(m_staging.slotSize());
    while (!m_stopping.load()) {
        HidError error;
        HidBackendHandle* handle = m_opener(&error);
        if (!handle) {
            // Say why nothing arrives (often no access to the device node), then try again.
            queueError(error);
            pause();
            continue;
        }
        if (m_reading.exchange(handle) != handle) {
            // Published under the lock stop() wakes it under: a stop that began before saw
            // no handle, and is seen here.
            std::lock_guard lock(m_stopMutex);
            if (m_stopping.load())
                break;
        }
        const int n = handle->read(buffer.data(), buffer.size(), ReadTimeoutMs, &error);
        if (n == 0)
            continue;
        const int last = n > 0 ? drain(handle, buffer.data(), std::size_t(n), &error) : n;
        const bool nap = napsAfterDrainOf(m_staging.size());
        queueStaged();
        if (last < 0) {
            queueError(error);
            pause();
        } else if (nap) {
            napDuringFlood();
        }
    }
}

// A full staging area may have left reports in the kernel: no nap then, unless the drains
// have been full for a while, so that a reader in real time never holds its processor long.
bool HidReader::napsAfterDrainOf(std::size_t staged) {
    if (staged < FloodReports) {
        m_fullDrains = 0;
        return false;
    }
    if (staged < m_staging.capacity() || ++m_fullDrains >= MaxFullDrainsWithoutNap) {
        m_fullDrains = 0;
        return true;
    }
    return false;
}

// One wake-up, one lock and one notification for everything waiting: a flood then costs
// the reader a read per report and little more, and the kernel's queue empties sooner.
// Returns the last read's result: 0 once the kernel has nothing more, -1 on an error.
int HidReader::drain(HidBackendHandle* handle, quint8* buffer, std::size_t size, HidError* error) {
    const std::size_t capacity = m_staging.slotSize();
    int n = int(size);
    do {
        m_staging.pushReport(buffer, std::min<std::size_t>(std::size_t(n), capacity),
                             MonotonicClock::nowNs());
        m_undelivered.fetch_add(1);
        if (m_staging.size() == m_staging.capacity())
            return 0;
        n = handle->read(buffer, capacity, 0, error);
    } while (n > 0);
    return n;
}

void HidReader::queueStaged() {
    if (m_staging.isEmpty())
        return;
    std::unique_lock lock(m_queueMutex);
    afterPush(m_ring.append(m_staging));
    lock.unlock();
    m_staging.clear();
}

void HidReader::queueError(HidError error) {
    const qint64 arrivedNs = MonotonicClock::nowNs();
    m_undelivered.fetch_add(1);
    std::unique_lock lock(m_queueMutex);
    afterPush(m_ring.pushError(error, arrivedNs));
}

// Called with m_queueMutex held. Only one notification is outstanding at a time, so a flood
// costs the UI thread one call per batch, not one per report.
void HidReader::afterPush(std::size_t dropped) {
    if (dropped > 0) {
        m_dropped.fetch_add(dropped, std::memory_order_relaxed);
        m_undelivered.fetch_sub(dropped);
    }
    if (m_pending)
        return;
    m_pending = true;
    m_notify(m_generation.load(std::memory_order_relaxed));
}

// Several reports were waiting: more are coming. Waking for each one or two would cost a
// switch away from the UI thread every few reports; after a short nap the next wake-up takes
// a batch. Alone, the nap fills hidraw's queue only above 200,000 reports a second, and a
// lone report never leads to one.
void HidReader::napDuringFlood() {
    std::this_thread::sleep_for(std::chrono::microseconds(FloodNapUs));
}

void HidReader::pause() {
    std::unique_lock lock(m_stopMutex);
    m_stopSignal.wait_for(lock, std::chrono::milliseconds(RetryDelayMs),
                          [this] { return m_stopping.load(); });
}
