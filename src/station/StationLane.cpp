// SPDX-License-Identifier: MIT
#include "StationLane.h"

#include "BoardBinding.h"
#include "BoardProtocol.h"
#include "BoundDevicePort.h"
#include "HidBackend.h"
#include "HidDevice.h"
#include "HidDeviceController.h"

#include <QPointer>

// Everything that touches the board, on the lane's thread.
class StationLane::Worker : public QObject {
public:
    // Runs on the creating thread, so it only copies the path and keeps references; the backend
    // must outlive the lane. QObjects are created in begin(), which gives them the lane thread's
    // affinity.
    Worker(StationLane* lane, const HidBackend& backend)
        : m_lane(lane)
        , m_backend(backend)
        , m_path(lane->m_board.path) {}

    // On the lane's thread: the peer's watcher and the readers' hand-over belong to it.
    void begin() {
        m_controller = new HidDeviceController(m_backend.createPeer(), this);
        m_binding = new BoardBinding(*m_controller->Backend(), this);
        m_controller->OnDeviceChange = [this](QObject*) { follow(); };
        m_controller->OnDeviceUnplug = [this](HidDevice* dev) {
            if (dev == m_device)
                release();
        };
        m_controller->OnDeviceData = [this](HidDevice* dev, quint8, const quint8* data,
                                            quint16 size) {
            // Reports from other devices are dropped; a null buffer counts as zero bytes, whatever
            // its size says.
            if (dev == m_device)
                m_binding->acknowledge(payloadOf({data, data ? std::size_t(size) : 0}),
                                       dev->DataTimeNs());
        };
        QObject::connect(m_binding, &BoardBinding::stateChanged, this, [this] { publish(); });
    }

    // On the lane's thread, before it stops: readers joined, lock let go.
    void end() {
        // m_quiet is set before stop(), so a finished signal raised by stopping already finds it
        // set.
        if (m_test && m_test->isRunning()) {
            m_quiet = true;
            m_test->stop();
        }
        // Users go before what they use: the test holds the binding's port, and the binding holds
        // the controller's backend.
        delete m_test;
        m_test = nullptr;
        m_binding->follow(nullptr);
        delete m_binding;
        delete m_controller;
    }

    void startTest(SelfTestOptions options) {
        // Checked again here because the lane decided on a copy of the state that may have aged in
        // the queue.
        if ((m_test && m_test->isRunning()) || !m_binding->usable()) {
            QMetaObject::invokeMethod(
                m_lane, [lane = m_lane] { lane->takeRefusal(); }, Qt::QueuedConnection);
            return;
        }
        // The previous test is kept until now because its finished handler cannot delete the
        // object that is still emitting.
        delete m_test;
        m_test = new SelfTest(m_binding->selfTestPort(), options, this);
        StationLane* lane = m_lane;
        QObject::connect(m_test, &SelfTest::progress, this,
                         [lane](int done, int total, SelfTestPattern, int) {
                             // Progress skips the event queue. Relaxed order is enough for plain
                             // counters, but a reader may pair done from one step with total from
                             // another.
                             lane->m_stepsDone.store(done, std::memory_order_relaxed);
                             lane->m_stepsTotal.store(total, std::memory_order_relaxed);
                         });
        QObject::connect(
            m_test, &SelfTest::finished, this, [this, lane](const SelfTestResult& result) {
                m_binding->setLent(false);
                // The result is captured by value, since the reference need not outlast the
                // signal.
                if (!m_quiet)
                    QMetaObject::invokeMethod(
                        lane, [lane, result] { lane->takeResult(result); }, Qt::QueuedConnection);
            });
        // Lent before start(), so that a test finishing at once still ends with the port given
        // back.
        m_binding->setLent(true);
        m_test->start();
    }

private:
    void follow() {
        HidDevice* found = nullptr;
        for (int i = 0; i < m_controller->Count() && !found; ++i) {
            HidDevice* dev = m_controller->Device(i);
            if (dev->Path() == m_path && dev->IsPluggedIn())
                found = dev;
        }
        // Check-out happens only on a change: the same device again skips this block, a
        // replacement releases the old one first, and a vanished board leaves m_device null.
        if (found != m_device) {
            if (m_device)
                release();
            m_device = found;
            if (m_device) {
                m_device->CheckOut();
            }
        }
        m_binding->follow(m_device);
        publish();
    }

    void release() {
        // m_device is cleared first, so callbacks arriving during the release no longer match it.
        // Check-in comes last, once the binding has let go.
        HidDevice* gone = m_device;
        m_device = nullptr;
        m_binding->lose();
        m_binding->follow(nullptr);
        if (gone && gone->IsCheckedOut())
            m_controller->CheckIn(gone);
        publish();
    }

    void publish() {
        const bool usable = m_binding->usable();
        QString problem = m_binding->lockProblem();
        // A lock problem hides an access problem; only one text reaches the lane.
        if (problem.isEmpty())
            problem = m_binding->accessProblem();
        QMetaObject::invokeMethod(
            m_lane, [lane = m_lane, usable, problem] { lane->takeState(usable, problem); },
            Qt::QueuedConnection);
    }

    StationLane* m_lane;
    const HidBackend& m_backend;
    const QString m_path;
    HidDeviceController* m_controller = nullptr;
    BoardBinding* m_binding = nullptr;
    QPointer<HidDevice> m_device;
    SelfTest* m_test = nullptr;
    bool m_quiet = false; // the lane is going: a stopped test is not reported
};

StationLane::StationLane(const HidBackend& backend, const DeviceEntry& board, QObject* parent)
    : QObject(parent)
    , m_board(board) {
    setObjectName(QStringLiteral("StationLane"));
    // No parent, because a QObject with one cannot be moved to another thread; the destructor
    // deletes it by hand.
    m_worker = new Worker(this, backend);
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("station-lane"));
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->begin(); }, Qt::QueuedConnection);
}

StationLane::~StationLane() {
    // The worker's end waits on nothing of the UI thread: readers join their own threads.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->end(); }, Qt::BlockingQueuedConnection);
    // Only after end(), which needs the event loop running. Once wait() returns, nothing runs on
    // the worker and it can be deleted from here.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

// True means the request was queued, not that the test began. m_testing is set at once, so a
// second call is refused until takeResult or takeRefusal clears it.
bool StationLane::startTest(const SelfTestOptions& options) {
    if (m_testing || !m_usable)
        return false;
    m_testing = true;
    m_stepsDone.store(0, std::memory_order_relaxed);
    m_stepsTotal.store(0, std::memory_order_relaxed);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, options] { worker->startTest(options); },
        Qt::QueuedConnection);
    emit stateChanged();
    return true;
}

void StationLane::takeState(bool usable, const QString& problem) {
    // The worker publishes after each device change, even an unrelated one; repeats stop here.
    if (usable == m_usable && problem == m_problem)
        return;
    m_usable = usable;
    m_problem = problem;
    emit stateChanged();
}

// The board went away or was taken between the click and the lane's thread.
void StationLane::takeRefusal() {
    m_testing = false;
    emit stateChanged();
}

// m_testing is cleared before testFinished, so its slots already see the lane as idle.
void StationLane::takeResult(const SelfTestResult& result) {
    m_testing = false;
    emit testFinished(result);
    emit stateChanged();
}

#include "moc_StationLane.cpp"
