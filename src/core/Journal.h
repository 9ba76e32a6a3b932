// SPDX-License-Identifier: MIT
#pragma once

#include "JournalEvent.h"

#include <QObject>

#include <vector>

// The events of one link, oldest first, bounded: past the capacity the oldest events give way
// and are counted. Lives on one thread (the UI thread).
class Journal : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultCapacity = 100'000;

    explicit Journal(QObject* parent = nullptr);
    explicit Journal(int capacity, QObject* parent = nullptr);

    // Fills `changed` for out and in events, against the previous event of the same direction
    // (all channels off before the first).
    void append(JournalEvent event);
    // The same for a report or a command, written straight into its place: the window calls it
    // for every report of a flood.
    void appendData(JournalEvent::Kind kind, qint64 monotonicUs, const Payload& data);
    // Events that gave way to newer ones since the last clear.
    qint64 dropped() const { return m_dropped; }
    int size() const { return m_count; }
    int capacity() const { return m_capacity; }
    // i counted from the oldest event kept.
    const JournalEvent& at(int i) const;
    // Forgets the events; `changed` keeps following the board's real images.
    void clear();

signals:
    void appended(int count);
    void cleared();

private:
    // The slot the next event goes into, the oldest giving way once full.
    JournalEvent& claimSlot();
    // For out and in events: `changed` against the previous image of that direction.
    void markChanges(JournalEvent& event);

    int m_capacity;
    std::vector<JournalEvent> m_events; // ring: grows to the capacity, then wraps
    int m_head = 0;                     // oldest, once wrapped
    int m_count = 0;
    qint64 m_dropped = 0;
    Payload m_lastOut{};
    Payload m_lastIn{};
};
