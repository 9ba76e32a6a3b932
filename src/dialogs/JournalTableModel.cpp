// SPDX-License-Identifier: MIT
#include "JournalTableModel.h"

#include "Journal.h"

#include <QFontDatabase>
#include <QLocale>
#include <QStringList>

// Presents a journal as table rows, keeping for itself just a row count and the drop count its
// first row corresponds to. Appended events start a one-shot timer; when it fires, sync() compares
// both numbers with the journal's and removes rows at the top or adds them at the bottom, while
// resync() resets everything after a clear or a break in following. Pausing copies the rows into
// m_frozen, and eventAt() picks the copy or the journal for the cells. The journal is held by
// reference and must outlive the model.
JournalTableModel::JournalTableModel(const Journal& journal, qint64 originUs, QObject* parent)
    : QAbstractTableModel(parent)
    , m_journal(journal)
    , m_originUs(originUs) {
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &JournalTableModel::sync);
    connect(&journal, &Journal::appended, this, &JournalTableModel::scheduleSync);
    connect(&journal, &Journal::cleared, this, [this] {
        if (m_following && !m_paused)
            resync();
    });
    resync();
}

// A valid parent is a cell, and cells of a table have no children.
int JournalTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int JournalTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Following again resets the model instead of replaying what was missed. A paused model just
// records the flag and keeps its frozen rows.
void JournalTableModel::setFollowing(bool following) {
    if (following == m_following)
        return;
    m_following = following;
    if (m_following && !m_paused)
        resync();
    else
        m_syncTimer.stop();
}

void JournalTableModel::setPaused(bool paused) {
    if (paused == m_paused)
        return;
    if (paused) {
        // Catches up first, so the frozen rows include events still waiting for the timer.
        sync();
        m_frozen.clear();
        m_frozen.reserve(std::size_t(m_rows));
        for (int row = 0; row < m_rows; ++row)
            m_frozen.push_back(eventAt(row));
        // Set after the copy: from here on eventAt() reads m_frozen, which must already hold
        // m_rows events.
        m_paused = true;
        m_syncTimer.stop();
    } else {
        // Cleared before the reset, so views that read cells during it get the journal's events.
        // The copy is released last.
        m_paused = false;
        resync();
        m_frozen.clear();
        m_frozen.shrink_to_fit();
    }
}

// A running timer is not restarted: events at 0, 40 and 90 ms share one update at about 100 ms,
// whereas restarting would put it off for as long as events keep coming.
void JournalTableModel::scheduleSync() {
    if (m_following && !m_paused && !m_syncTimer.isActive())
        m_syncTimer.start();
}

void JournalTableModel::resync() {
    beginResetModel();
    m_firstDropped = m_journal.dropped();
    m_rows = m_journal.size();
    endResetModel();
    emit synced();
}

void JournalTableModel::sync() {
    if (!m_following || m_paused)
        return;
    const qint64 dropped = m_journal.dropped();
    // With 50 rows from drop count 100 and a count now of 120, 20 rows have gone and at least 30
    // events must remain. Fewer than that, or a drop count that went down, means a clear.
    if (dropped < m_firstDropped || m_journal.size() < m_rows - (dropped - m_firstDropped)) {
        resync(); // the journal was cleared under us
        return;
    }
    // Limited to the rows held: if 80 events were dropped while 50 rows were shown, just those 50
    // are removed.
    const int gone = int(std::min<qint64>(dropped - m_firstDropped, m_rows));
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        m_rows -= gone;
        // Updated before endRemoveRows(), because the row numbers in headerData() are derived from
        // it.
        m_firstDropped = dropped;
        endRemoveRows();
    }
    // Covers the case where no row was removed because the model held none, though the journal has
    // dropped events.
    m_firstDropped = dropped;
    const int added = m_journal.size() - m_rows;
    if (added > 0) {
        beginInsertRows({}, m_rows, m_rows + added - 1);
        // The count changes between begin and end, as Qt requires, so views find the new rows when
        // told of them. With 30 rows and 60 events, rows 30 to 59 are added.
        m_rows += added;
        endInsertRows();
    }
    emit synced();
}

// Does no range check of its own: callers pass a row below m_rows. A reference into m_frozen ends
// when the pause does.
const JournalEvent& JournalTableModel::eventAt(int row) const {
    if (m_paused)
        return m_frozen[std::size_t(row)];
    return m_journal.at(row);
}

QVariant JournalTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const JournalEvent& event = eventAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(event, index.column());
    case Qt::ToolTipRole:
        // The cell folds runs of channels, so the tip gives their number: "0-7 16" has "9 voies".
        if (index.column() == ChangedColumn && event.changedCount() > 0)
            return QStringLiteral("%1 voies").arg(event.changedCount());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == TimeColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        if (index.column() == HexColumn && event.hasData())
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    default:
        return {};
    }
}

QString JournalTableModel::cellText(const JournalEvent& event, int column) const {
    switch (column) {
    case TimeColumn:
        return timeText(event.monotonicUs);
    case DirectionColumn:
        return directionName(event.kind);
    case HexColumn:
        if (event.hasData())
            return hexText(event.data);
        if (event.kind == JournalEvent::Kind::Error)
            return QStringLiteral("%1 (code %2)").arg(event.text).arg(event.errorCode);
        return event.text;
    case ChangedColumn:
        return changedText(event.changed());
    default:
        return {};
    }
}

QVariant JournalTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Numbers events by their place since counting began, so an event keeps its number as older
    // ones drop out: after 120 drops the first row is 121.
    if (orientation == Qt::Vertical)
        return QString::number(m_firstDropped + section + 1);
    switch (section) {
    case TimeColumn:
        return QStringLiteral("Temps (ms)");
    case DirectionColumn:
        return QStringLiteral("Sens");
    case HexColumn:
        return QStringLiteral("Données (hex)");
    case ChangedColumn:
        return QStringLiteral("Voies changées");
    default:
        return {};
    }
}

QString JournalTableModel::directionName(JournalEvent::Kind kind) {
    switch (kind) {
    case JournalEvent::Kind::Out:
        return QStringLiteral("envoi");
    case JournalEvent::Kind::In:
        return QStringLiteral("réception");
    case JournalEvent::Kind::Plug:
        return QStringLiteral("branchement");
    case JournalEvent::Kind::Unplug:
        return QStringLiteral("débranchement");
    case JournalEvent::Kind::Error:
        return QStringLiteral("erreur");
    }
    return {};
}

QString JournalTableModel::hexText(const Payload& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    // 64 bytes reserve 128 + 16 characters, one more than the 143 used, so the text is built
    // without reallocating.
    text.reserve(int(data.size()) * 2 + int(data.size()) / 4);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            text += QLatin1Char(' ');
        text += QLatin1Char(kDigits[data[i] >> 4]);
        text += QLatin1Char(kDigits[data[i] & 0x0F]);
    }
    return text;
}

// Expects ascending numbers. For 0, 1, 2, 5 the inner loop moves j to the 2 and writes "0-2", then
// i restarts after it and writes "5".
QString JournalTableModel::changedText(const QList<int>& channels) {
    QStringList parts;
    for (int i = 0; i < channels.size();) {
        int j = i;
        while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1)
            ++j;
        parts << (j > i ? QStringLiteral("%1-%2").arg(channels[i]).arg(channels[j])
                        : QString::number(channels[i]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(' '));
}

// Microseconds to milliseconds, keeping all three decimals: 1,234 µs after the origin reads
// "1,234", with the French decimal comma.
QString JournalTableModel::timeText(qint64 monotonicUs) const {
    return QLocale(QLocale::French).toString(double(monotonicUs - m_originUs) / 1000.0, 'f', 3);
}

#include "moc_JournalTableModel.cpp"
