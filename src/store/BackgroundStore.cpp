// SPDX-License-Identifier: MIT
#include "BackgroundStore.h"

#include <atomic>
#include <memory>

// The store's connection belongs to the thread that opens it: made, used and closed here.
class BackgroundStore::Worker : public QObject {
public:
    ResultStore* storeAt(const StoreLocation& location) {
        if (!m_store || m_store->location() != location)
            m_store = std::make_unique<ResultStore>(location);
        return m_store.get();
    }
    void close() { m_store.reset(); }
    // Set by the owner as it goes: the reads still queued are skipped.
    std::atomic<bool> stopping = false;

private:
    std::unique_ptr<ResultStore> m_store;
};

BackgroundStore::BackgroundStore(QObject* parent)
    : QObject(parent)
    , m_worker(new Worker) {
    m_thread.setObjectName(QStringLiteral("results store"));
    m_worker->moveToThread(&m_thread);
}

BackgroundStore::Worker* BackgroundStore::worker() {
    // Started at the first call: a window that never records has no thread for it.
    if (!m_thread.isRunning())
        m_thread.start();
    return m_worker;
}

BackgroundStore::~BackgroundStore() {
    Worker* worker = m_worker;
    if (m_thread.isRunning()) {
        worker->stopping = true;
        QMetaObject::invokeMethod(
            worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    delete worker;
}

quint64 BackgroundStore::record(const StoreLocation& location, const RunRecord& run) {
    const quint64 request = ++m_lastRequest;
    Worker* worker = this->worker();
    // A run is recorded even while the owner goes: results are never dropped.
    QMetaObject::invokeMethod(worker, [this, worker, request, location, run] {
        ResultStore* store = worker->storeAt(location);
        RunRecord stored = run; // given its id
        const bool ok = store->record(stored);
        const QString error = ok ? QString() : store->errorString();
        // Posted to this object's thread: its destructor waits for this call, then drops it.
        QMetaObject::invokeMethod(
            this, [this, request, ok, error] { emit recorded(request, ok, error); },
            Qt::QueuedConnection);
    });
    return request;
}

quint64 BackgroundStore::readRuns(const StoreLocation& location, const RunQuery& query) {
    const quint64 request = ++m_lastRequest;
    Worker* worker = this->worker();
    QMetaObject::invokeMethod(worker, [this, worker, request, location, query] {
        if (worker->stopping)
            return;
        ResultStore* store = worker->storeAt(location);
        const std::optional<QList<RunRecord>> runs = store->runs(query);
        const QList<RunRecord> found = runs.value_or(QList<RunRecord>());
        const QString error = runs ? QString() : store->errorString();
        QMetaObject::invokeMethod(
            this, [this, request, found, error] { emit runsRead(request, found, error); },
            Qt::QueuedConnection);
    });
    return request;
}

#include "moc_BackgroundStore.cpp"
