// SPDX-License-Identifier: MIT
#pragma once

#include "HidError.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

// A bounded ring of input reports and read errors with fixed-size slots allocated once.
// When full, the oldest entry gives way to the newest. Not thread-safe: its owner locks.
class ReportRing {
public:
    struct Entry {
        const quint8* data = nullptr; // report ID byte first; null for an error
        std::size_t size = 0;         // bytes in data, report ID included
        HidError error;
        bool isError = false;
        qint64 timeNs = 0; // when the reader got it (MonotonicClock)
    };

    ReportRing(std::size_t slotSize, std::size_t capacity);

    // Copies at most slotSize() bytes. Returns true when the oldest entry was dropped for it.
    bool pushReport(const quint8* data, std::size_t size, qint64 timeNs = 0);
    bool pushError(HidError error, qint64 timeNs = 0);
    // Copies every entry of other, oldest first, with its time; returns how many entries were
    // dropped for them (the oldest go first, from this ring or, when other holds more, from other).
    std::size_t append(const ReportRing& other);

    // Entry i counted from the oldest; valid until the ring changes.
    Entry at(std::size_t i) const;
    std::size_t size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    std::size_t capacity() const { return m_capacity; }
    std::size_t slotSize() const { return m_slotSize; }
    void clear();
    void swap(ReportRing& other) noexcept;

private:
    struct Slot {
        std::size_t size = 0;
        HidError error;
        bool isError = false;
        qint64 timeNs = 0;
    };
    // Claims the slot for a new entry, dropping the oldest when full.
    std::size_t claimSlot(bool* dropped);

    std::size_t m_slotSize;
    std::size_t m_capacity;
    std::vector<quint8> m_bytes;
    std::vector<Slot> m_slots;
    std::size_t m_head = 0; // oldest entry
    std::size_t m_count = 0;
};
