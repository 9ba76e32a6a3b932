// SPDX-License-Identifier: MIT
#pragma once

#include "JournalEvent.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <vector>

class Journal;

// The journal's events as table rows: time since the window opened, direction, hex, changed
// channels. It follows the journal in batches (at most every kSyncMs), so a flood of events
// costs the view a few updates a second, not one per event. While detached or paused it
// stops following; a paused model keeps showing the rows it had, from its own copy, since
// the journal's oldest events may give way meanwhile.
class JournalTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, HexColumn, ChangedColumn, ColumnCount };
    static constexpr int kSyncMs = 100;

    JournalTableModel(const Journal& journal, qint64 originUs, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Follows the journal (true) or stops looking at it (false, e.g. while hidden).
    void setFollowing(bool following);
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Catches up with the journal now.
    void sync();

    static QString directionName(JournalEvent::Kind kind);
    // Bytes in groups of four, upper case.
    static QString hexText(const Payload& data);
    // Channel numbers with runs folded: "0-7 16 40-41".
    static QString changedText(const QList<int>& channels);
    QString timeText(qint64 monotonicUs) const;

signals:
    // After every catch-up: rows shown now.
    void synced();

private:
    const JournalEvent& eventAt(int row) const;
    QString cellText(const JournalEvent& event, int column) const;
    void scheduleSync();
    void resync();

    const Journal& m_journal;
    qint64 m_originUs;
    qint64 m_firstDropped = 0; // the journal's drop count when our first row was its oldest
    int m_rows = 0;
    bool m_following = true;
    bool m_paused = false;
    std::vector<JournalEvent> m_frozen;
    QTimer m_syncTimer;
};
