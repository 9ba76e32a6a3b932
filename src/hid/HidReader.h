// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"
#include "ReportRing.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// The background reader of one device: reads reports on its own thread and keeps them in a
// bounded ring until the UI thread takes them. It never waits on the UI thread, so stop()
// cannot deadlock.
class HidReader {
public:
    // Returns the device's open handle, opening it when needed; null with *error on failure.
    // Called on the reader thread.
    using Opener = std::function<HidBackendHandle*(HidError* error)>;
    // Called on the reader thread when the ring holds entries the UI thread has not been told
    // about yet; it must post take(generation) to the UI thread and return at once.
    using Notify = std::function<void(quint64 generation)>;

    static constexpr int ReadTimeoutMs = 50;
    static constexpr int RetryDelayMs = 100;
    static constexpr std::size_t MaxReportLength = 4096; // hidraw's largest report
    // Room for the UI thread to fall behind without losing reports: 8,192 reports of 65 bytes,
    // 130 ms of the fastest flood the virtual board gives in the test machine.
    static constexpr std::size_t RingBytes = 1024 * 1024;
    static constexpr std::size_t MaxRingReports = 8192;
    // Reports read in one go before they are handed over: hidraw's own queue holds 64.
    static constexpr std::size_t DrainReports = 64;
    // A drain that found this many reports waiting is a flood: the reader naps this long
    // before it looks again.
    static constexpr std::size_t FloodReports = 4;
    static constexpr int FloodNapUs = 300;
    // Full drains in a row (64 reports each) after which the reader naps all the same.
    static constexpr int MaxFullDrainsWithoutNap = 8;
    // Asked for by this environment variable set to 1, and where the process may (root,
    // CAP_SYS_NICE, an rtprio limit), the reader runs under SCHED_FIFO at this low priority, so
    // the kernel's 64-report queue is emptied even while the UI thread holds the processor.
    // Not by default: in a flood it then holds a processor against every other program.
    static constexpr const char* RealTimeVariable = "TRELLANE_REALTIME_READER";
    static constexpr int RealTimePriority = 10;

    // reportLength counts the report-ID byte; 0 (unknown) reads the largest possible report.
    HidReader(std::size_t reportLength, Opener opener, Notify notify);
    ~HidReader();
    HidReader(const HidReader&) = delete;
    HidReader& operator=(const HidReader&) = delete;

    void start();
    // Ends the thread, drops what it queued and makes earlier notifications stale.
    void stop();
    // Ends the thread but keeps what it queued for take(generation()).
    void stopKeepingQueue();
    bool isRunning() const { return m_thread.joinable(); }

    // UI thread: everything queued since the last take, or null when the notification is stale.
    // The batch stays valid until the next take; the caller clears it when done.
    ReportRing* take(quint64 generation);
    quint64 generation() const;
    quint64 droppedReports() const { return m_dropped.load(std::memory_order_relaxed); }
    // Reports and errors read from the device and not yet taken by the UI thread, nor dropped.
    std::size_t undelivered() const { return m_undelivered.load(); }
    std::size_t ringCapacity() const { return m_ring.capacity(); }
    std::size_t reportLength() const { return m_ring.slotSize(); }

private:
    void run();
    // Reads what the kernel holds already into m_staging, after one report that arrived.
    int drain(HidBackendHandle* handle, quint8* buffer, std::size_t size, HidError* error);
    void queueStaged();
    void queueError(HidError error);
    void afterPush(std::size_t dropped);
    bool napsAfterDrainOf(std::size_t staged);
    void napDuringFlood();
    void pause();

    Opener m_opener;
    Notify m_notify;

    std::mutex m_queueMutex; // guards m_ring and m_pending, and changes of m_generation
    ReportRing m_ring;
    ReportRing m_batch;   // UI thread only
    ReportRing m_staging; // reader thread only; its slot size is the reader's buffer size
    bool m_pending = false;
    std::atomic<quint64> m_generation{0}; // read without the lock between reports
    std::atomic<quint64> m_dropped{0};
    std::atomic<std::size_t> m_undelivered{0};
    int m_fullDrains = 0; // reader thread only
    const bool m_realTime;

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    std::atomic<bool> m_stopping{false};
    // The handle the reader thread reads from, for stop() to wake; it outlives the thread.
    std::atomic<HidBackendHandle*> m_reading{nullptr};
    std::thread m_thread;
};
