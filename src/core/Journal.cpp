// SPDX-License-Identifier: MIT
#include "Journal.h"

#include <algorithm>

namespace {
void markChannelsThatDiffer(const Payload& before, const Payload& after, JournalEvent& event) {
    for (std::size_t i = 0; i < event.changedMask.size(); ++i)
        event.changedMask[i] = quint8(before[i] ^ after[i]);
}
} // namespace

Journal::Journal(QObject* parent)
    : Journal(DefaultCapacity, parent) {}

Journal::Journal(int capacity, QObject* parent)
    : QObject(parent)
    , m_capacity(std::max(capacity, 1)) {
    // Address space only until events fill it, and no copy of every event at each doubling
    // (growing past 65,536 events would also hold both buffers at once, 27 MB).
    m_events.reserve(std::size_t(m_capacity));
}

void Journal::append(JournalEvent event) {
    markChanges(event);
    claimSlot() = std::move(event);
    emit appended(1);
}

void Journal::appendData(JournalEvent::Kind kind, qint64 monotonicUs, const Payload& data) {
    JournalEvent& event = claimSlot();
    event.monotonicUs = monotonicUs;
    event.kind = kind;
    event.data = data;
    event.errorCode = 0;
    event.text.clear();
    event.changedMask = {};
    markChanges(event);
    emit appended(1);
}

void Journal::markChanges(JournalEvent& event) {
    if (!event.hasData())
        return;
    Payload& last = event.kind == JournalEvent::Kind::Out ? m_lastOut : m_lastIn;
    markChannelsThatDiffer(last, event.data, event);
    last = event.data;
}

JournalEvent& Journal::claimSlot() {
    if (int(m_events.size()) < m_capacity) {
        ++m_count;
        return m_events.emplace_back();
    }
    JournalEvent& slot = m_events[std::size_t(m_head)];
    m_head = (m_head + 1) % m_capacity;
    ++m_dropped;
    return slot;
}

const JournalEvent& Journal::at(int i) const {
    Q_ASSERT(i >= 0 && i < m_count);
    return m_events[std::size_t((m_head + i) % m_capacity)];
}

void Journal::clear() {
    m_events.clear();
    m_head = 0;
    m_count = 0;
    m_dropped = 0;
    emit cleared();
}

#include "moc_Journal.cpp"
