// SPDX-License-Identifier: MIT
#include "ReportRing.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Keeps entries in two parallel arrays allocated here, one of fixed-size byte blocks and one of
// slot records, so a push reuses room. The live entries are the m_count slots from m_head on,
// wrapping at m_capacity. Both push methods take their slot from claimSlot(), and at() finds an
// entry by the same sum. A zero size or capacity becomes 1, which keeps the modulo defined.
ReportRing::ReportRing(std::size_t slotSize, std::size_t capacity)
    : m_slotSize(std::max<std::size_t>(slotSize, 1))
    , m_capacity(std::max<std::size_t>(capacity, 1))
    , m_bytes(m_slotSize * m_capacity)
    , m_slots(m_capacity) {}

std::size_t ReportRing::claimSlot(bool* dropped) {
    *dropped = m_count == m_capacity;
    if (*dropped) {
        m_head = (m_head + 1) % m_capacity;
        --m_count;
    }
    // With capacity 4, head 3 and count 2, the new entry goes to slot (3 + 2) % 4 = 1. In a full
    // ring this is the slot the oldest entry has just left.
    const std::size_t index = (m_head + m_count) % m_capacity;
    ++m_count;
    return index;
}

bool ReportRing::pushReport(const quint8* data, std::size_t size, qint64 timeNs) {
    bool dropped = false;
    const std::size_t index = claimSlot(&dropped);
    const std::size_t kept = std::min(size, m_slotSize);
    // An empty report may come with a null pointer, which memcpy does not accept even for zero
    // bytes.
    if (kept > 0)
        std::memcpy(m_bytes.data() + index * m_slotSize, data, kept);
    m_slots[index] = Slot{kept, {}, false, timeNs};
    return dropped;
}

bool ReportRing::pushError(HidError error, qint64 timeNs) {
    bool dropped = false;
    const std::size_t index = claimSlot(&dropped);
    m_slots[index] = Slot{0, error, true, timeNs};
    return dropped;
}

std::size_t ReportRing::append(const ReportRing& other) {
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < other.size(); ++i) {
        const Entry entry = other.at(i);
        const bool lost = entry.isError ? pushError(entry.error, entry.timeNs)
                                        : pushReport(entry.data, entry.size, entry.timeNs);
        dropped += lost ? 1 : 0;
    }
    return dropped;
}

ReportRing::Entry ReportRing::at(std::size_t i) const {
    if (i >= m_count)
        return {};
    const std::size_t index = (m_head + i) % m_capacity;
    const Slot& slot = m_slots[index];
    if (slot.isError)
        return Entry{nullptr, 0, slot.error, true, slot.timeNs};
    return Entry{m_bytes.data() + index * m_slotSize, slot.size, {}, false, slot.timeNs};
}

void ReportRing::clear() {
    m_head = 0;
    m_count = 0;
}

void ReportRing::swap(ReportRing& other) noexcept {
    std::swap(m_slotSize, other.m_slotSize);
    std::swap(m_capacity, other.m_capacity);
    m_bytes.swap(other.m_bytes);
    m_slots.swap(other.m_slots);
    std::swap(m_head, other.m_head);
    std::swap(m_count, other.m_count);
}
