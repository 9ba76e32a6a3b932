// SPDX-License-Identifier: MIT
#pragma once

#include "ResultStore.h"

#include <QObject>
#include <QThread>

// A results store used from an event loop that must never wait on it: the window. The store
// lives on a thread of its own, where each call runs in the order it was made (a run recorded,
// then the history read, finds that run); each answer comes back as a signal on the caller's
// thread. A connection that takes its time (a PostgreSQL server that does not answer, an SQLite
// file another process is writing) holds that thread only.
class BackgroundStore : public QObject {
    Q_OBJECT
public:
    explicit BackgroundStore(QObject* parent = nullptr);
    // Waits for the call in progress and for every run still to record; reads still queued are
    // skipped, and no answer is given any more.
    ~BackgroundStore() override;

    // The store is opened at the first call for a location, and again when it changes.
    // Each returns the number its answer carries.
    quint64 record(const StoreLocation& location, const RunRecord& run);
    quint64 readRuns(const StoreLocation& location, const RunQuery& query);

signals:
    // ok false: error says why.
    void recorded(quint64 request, bool ok, const QString& error);
    // runs empty with error set: they could not be read.
    void runsRead(quint64 request, const QList<RunRecord>& runs, const QString& error);

private:
    class Worker;
    Worker* worker();

    Worker* m_worker; // lives on m_thread
    QThread m_thread;
    quint64 m_lastRequest = 0;
};
