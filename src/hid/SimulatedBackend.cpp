// SPDX-License-Identifier: MIT
#include "SimulatedBackend.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// One place in a device's input queue, holding a report or a failure. The default due time is the
// clock's epoch, so an item without a delay is readable at once.
struct InputItem {
    QByteArray report;
    quint32 error = 0;       // non-zero: the read fails with it
    Clock::time_point due{}; // not readable before
};

// One plugging of a device; a re-plug at the same path is a new node.
struct Node {
    SimulatedBackend::Device config;
    bool plugged = true;
    quint32 openError = 0;
    std::deque<InputItem> input;
    QList<QByteArray> writes;
    int productReads = 0;
    int opens = 0;
    int openHandles = 0;
    quint64 inputDropped = 0;
    quint32 writeError = 0;
    FaultyBoard board;
    // A reader has read from it; it took a report or an error and has not come back for more.
    bool beingRead = false;
    bool readerOwes = false;
};
} // namespace

// Shared by the backend, its peers and the open handles, so it lives until the last of them is
// gone. The mutex guards everything in it, the nodes' contents included. Blocked reads and
// pushInput() calls waiting for room all sleep on the one condition variable.
struct SimulatedBackend::State {
    mutable std::mutex mutex;
    std::condition_variable changed; // input queued, taken, or a device unplugged
    // In the order of plugging. An unplugged node stays, so its writes and counters can still be
    // asked for.
    std::vector<std::shared_ptr<Node>> nodes;
    std::size_t inputLimit = SimulatedBackend::DefaultInputQueueLimit;
    // The backend and its peers, each told of plugs on its own thread.
    std::vector<SimulatedBackend*> backends;
    int closedDuringRead = 0;

    // Latest node at path, plugged or not.
    std::shared_ptr<Node> latest(const QString& path) const {
        // Newest first: after a re-plug several nodes share the path, and the last one added is
        // current.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if ((*it)->config.path == path)
                return *it;
        }
        return nullptr;
    }
    // A reading of the latest node at path under the lock, or the value for no such device.
    template <typename Read>
    auto readLatest(const QString& path, Read read) const -> decltype(read(std::declval<Node&>())) {
        std::lock_guard lock(mutex);
        auto node = latest(path);
        // An unknown path gives a value-initialized result, such as 0 or an empty list. An
        // unplugged node still answers with what it recorded.
        return node ? read(*node) : decltype(read(*node)){};
    }
    // Called with mutex held. Asking the latest node is enough, because plug() marks the previous
    // one unplugged before it adds another at the same path.
    std::shared_ptr<Node> plugged(const QString& path) const {
        auto node = latest(path);
        return node && node->plugged ? node : nullptr;
    }
    // Called with mutex held.
    bool queueInput(Node& node, InputItem item) {
        // Errors and answers not yet due take up room here like reports ready to read.
        if (node.input.size() >= inputLimit) {
            ++node.inputDropped;
            return false;
        }
        node.input.push_back(std::move(item));
        // Everyone is woken because the waiters differ: readers of several devices and writers
        // waiting for room. Waking just one could pick a waiter with nothing to do and leave the
        // right one asleep.
        changed.notify_all();
        return true;
    }
    // An answer due later waits behind nothing due sooner: a staged acknowledgment's final
    // report does not hold back the next command's first one.
    void queueAnswer(Node& node, InputItem item) {
        if (node.input.size() >= inputLimit) {
            ++node.inputDropped;
            return;
        }
        // Walks back from the end past items due strictly later, so equal times keep their order
        // of arrival. With items due at +5 and +20 ms, one due at +10 goes between them.
        auto at = node.input.end();
        while (at != node.input.begin() && std::prev(at)->due > item.due)
            --at;
        node.input.insert(at, std::move(item));
        changed.notify_all();
    }
};

namespace {
class SimulatedHandle : public HidBackendHandle {
public:
    SimulatedHandle(std::shared_ptr<SimulatedBackend::State> state, std::shared_ptr<Node> node)
        : m_state(std::move(state))
        , m_node(std::move(node)) {}

    ~SimulatedHandle() override {
        // A waiting read has released this mutex, so the destructor can get in while the read is
        // still running; the count below reveals that.
        std::lock_guard lock(m_state->mutex);
        --m_node->openHandles;
        // A closed handle never comes back for more, and readersCaughtUp() would otherwise stay
        // false because of it.
        m_node->readerOwes = false;
        if (m_readsRunning.load() > 0)
            ++m_state->closedDuringRead;
    }

    // Counts itself outside the mutex, so that a read still waiting for the lock is seen as
    // running too. The counter is atomic for that reason.
    int read(quint8* buf, std::size_t len, int timeoutMs, HidError* error) override {
        ++m_readsRunning;
        const int n = readLocked(buf, len, timeoutMs, error);
        --m_readsRunning;
        return n;
    }

    bool write(const quint8* data, std::size_t len, std::size_t* written,
               HidError* error) override {
        *written = 0;
        std::lock_guard lock(m_state->mutex);
        // The first cause that applies wins: an unplugged device reports that even for bad
        // arguments, and bad arguments come before an injected code. A code of 0 lets the write
        // through.
        const quint32 code = !m_node->plugged ? SimulatedBackend::ErrorNoDevice
                             : !data || len == 0
                                 ? HidError::of(HidError::Meaning::InvalidArgument).code()
                                 : m_node->writeError;
        if (code != 0) {
            *error = HidError::fromSystem(code);
            return false;
        }
        // Copies the bytes, so the caller may reuse its buffer at once. The write is recorded
        // whether or not an answer to it finds room in the queue.
        const QByteArray report(reinterpret_cast<const char*>(data), qsizetype(len));
        m_node->writes.append(report);
        if (m_node->config.answersOutput)
            answer(report);
        *written = len;
        return true;
    }

private:
    // Only the front counts: an item behind a delayed one waits for it, even if its own time has
    // come.
    bool frontReadable() const {
        return !m_node->input.empty() && m_node->input.front().due <= Clock::now();
    }

    int readLocked(quint8* buf, std::size_t len, int timeoutMs, HidError* error) {
        std::unique_lock lock(m_state->mutex);
        // Coming back for more means whatever the last read returned has been queued.
        m_node->beingRead = true;
        m_node->readerOwes = false;
        // A negative timeout counts as 0: the read looks once and returns without waiting.
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (m_node->plugged && !frontReadable() && Clock::now() < deadline) {
            // With a 100 ms timeout and a front item due in 30 ms, this sleeps 30 ms. Any earlier
            // wake goes round the loop again, so an answer queued ahead of the front meanwhile
            // sets a new, sooner time.
            const auto wakeAt =
                m_node->input.empty() ? deadline : std::min(deadline, m_node->input.front().due);
            m_state->changed.wait_until(lock, wakeAt);
        }
        // Checked before the queue, so a device replaced by plug() fails its reads even with
        // reports left in its queue.
        if (!m_node->plugged) {
            m_node->readerOwes = true;
            *error = HidError::fromSystem(SimulatedBackend::ErrorIo);
            return -1;
        }
        // Nothing came in time. The reader took nothing, so it owes nothing.
        if (!frontReadable())
            return 0;
        m_node->readerOwes = true;
        InputItem item = std::move(m_node->input.front());
        m_node->input.pop_front();
        // For a pushInput() waiting for room: taking an error frees a place just as taking a
        // report does.
        m_state->changed.notify_all();
        if (item.error != 0) {
            *error = HidError::fromSystem(item.error);
            return -1;
        }
        // A report longer than the buffer is cut and the rest is lost, since the item has already
        // left the queue.
        const std::size_t n = std::min(len, std::size_t(item.report.size()));
        if (n > 0)
            std::memcpy(buf, item.report.constData(), n);
        return int(n);
    }

    // Called with the state's mutex held. Each answer is report ID 0, then its payload cut or
    // zero-filled to the device's input length.
    void answer(const QByteArray& output) {
        const auto* bytes = reinterpret_cast<const quint8*>(output.constData());
        const auto command = payloadOfReport({bytes, std::size_t(output.size())});
        const int inputLength =
            m_node->config.caps && m_node->config.caps->InputReportByteLength > 0
                ? m_node->config.caps->InputReportByteLength
                : int(ReportLength);
        // One moment for the whole batch, so the gaps between its answers are exactly those of
        // their delays.
        const auto now = Clock::now();
        for (const FaultyBoard::Answer& reply : m_node->board.answer(command)) {
            QByteArray report(inputLength, '\0');
            // The ID takes one byte: an input length of 65 leaves room for 64 payload bytes, a
            // length of 9 for 8, and a length of 1 for none.
            const auto payload = std::min(reply.payload.size(), std::size_t(inputLength - 1));
            std::memcpy(report.data() + 1, reply.payload.data(), payload);
            InputItem item{std::move(report), 0};
            if (reply.afterMs > 0)
                item.due = now + std::chrono::milliseconds(reply.afterMs);
            m_state->queueAnswer(*m_node, std::move(item));
        }
    }

    std::shared_ptr<SimulatedBackend::State> m_state;
    // The node itself, not its path: after a re-plug this handle keeps failing, and the new device
    // needs a new open().
    std::shared_ptr<Node> m_node;
    std::atomic<int> m_readsRunning{0};
};
} // namespace

SimulatedBackend::Device SimulatedBackend::board(const QString& path, const QString& product) {
    Device device;
    device.path = path;
    device.vendorId = 0x1234;
    device.productId = 0x0001;
    device.versionNumber = 0x0100;
    device.productString = product;
    device.caps = HidCaps{65, 65, 0, false};
    device.answersOutput = true;
    return device;
}

SimulatedBackend::SimulatedBackend(QObject* parent)
    : HidBackend(parent)
    , m_state(std::make_shared<State>()) {
    // No lock is needed, as nobody else has this state yet.
    m_state->backends.push_back(this);
}

// Joins an existing state, whose other users may be running on their own threads, hence the lock.
// m_peer makes the destructor leave the devices plugged.
SimulatedBackend::SimulatedBackend(std::shared_ptr<State> state)
    : m_state(std::move(state))
    , m_peer(true) {
    std::lock_guard lock(m_state->mutex);
    m_state->backends.push_back(this);
}

SimulatedBackend::~SimulatedBackend() {
    std::lock_guard lock(m_state->mutex);
    // Leaving the list under the lock means notifyChanged() cannot post to a backend that is being
    // destroyed.
    std::erase(m_state->backends, this);
    if (m_peer)
        return;
    // Wake any read still waiting; its handle keeps the state alive.
    for (auto& node : m_state->nodes)
        node->plugged = false;
    m_state->changed.notify_all();
}

// Not make_unique, which cannot reach the private constructor.
std::unique_ptr<HidBackend> SimulatedBackend::createPeer() const {
    return std::unique_ptr<HidBackend>(new SimulatedBackend(m_state));
}

// Called with the state's mutex held, so no backend leaves the list meanwhile; a notification
// still queued for one that has since gone is dropped by Qt with it.
void SimulatedBackend::notifyChanged() {
    // Queued even for a backend on the calling thread: a slot run directly would find the mutex
    // held, and a call back into the backend, such as enumerate(), would deadlock.
    for (SimulatedBackend* backend : m_state->backends)
        QMetaObject::invokeMethod(
            backend, [backend] { emit backend->devicesChanged(); }, Qt::QueuedConnection);
}

// The notification is posted before any reader can see the change, so the scan runs ahead of
// the read errors of an unplugged device; the scan then hands them over before the unplug.
void SimulatedBackend::plug(const Device& device) {
    std::lock_guard lock(m_state->mutex);
    // Plugging at a path in use is a re-plug: the old node ends here, and its handles fail from
    // now on.
    auto old = m_state->plugged(device.path);
    if (old)
        old->plugged = false;
    auto node = std::make_shared<Node>();
    node->config = device;
    m_state->nodes.push_back(std::move(node));
    notifyChanged();
    // The new node has no handles yet, so only those waiting on the old one need waking.
    if (old)
        m_state->changed.notify_all();
}

void SimulatedBackend::unplug(const QString& path) {
    std::lock_guard lock(m_state->mutex);
    auto node = m_state->plugged(path);
    if (!node)
        return;
    node->plugged = false;
    // Unread reports are lost with the device. A pushInput() waiting for room wakes to find it
    // unplugged and returns false, despite the room made here.
    node->input.clear();
    notifyChanged();
    m_state->changed.notify_all();
}

void SimulatedBackend::setProductString(const QString& path,
                                        const std::optional<QString>& product) {
    // Sends no notification: the new string is seen when productString() is next called.
    std::lock_guard lock(m_state->mutex);
    if (auto node = m_state->latest(path))
        node->config.productString = product;
}

void SimulatedBackend::setOpenError(const QString& path, quint32 error) {
    std::lock_guard lock(m_state->mutex);
    // The code belongs to this node, so a device plugged again at the path starts without it.
    if (auto node = m_state->latest(path))
        node->openError = error;
}

void SimulatedBackend::injectReadError(const QString& path, quint32 error) {
    std::lock_guard lock(m_state->mutex);
    if (auto node = m_state->plugged(path)) {
        // Goes in directly, as queueInput() would drop the error when the queue is full.
        node->input.push_back(InputItem{{}, error});
        m_state->changed.notify_all();
    }
}

bool SimulatedBackend::pushInput(const QString& path, const QByteArray& report, int waitMs) {
    std::unique_lock lock(m_state->mutex);
    auto node = m_state->plugged(path);
    if (!node)
        return false;
    if (waitMs > 0) {
        // The wait releases the mutex, which lets a reader make room. The node pointer held here
        // stays with the same plugging, so a re-plug meanwhile shows as unplugged.
        m_state->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            return !node->plugged || node->input.size() < m_state->inputLimit;
        });
        if (!node->plugged)
            return false;
    }
    // After a wait that ran out the queue may still be full; the report is then dropped and
    // counted here.
    return m_state->queueInput(*node, InputItem{report, 0});
}

void SimulatedBackend::setInputQueueLimit(int reports) {
    std::lock_guard lock(m_state->mutex);
    // At least 1, since a limit of 0 would refuse every report. Lowering the limit removes nothing
    // already queued.
    m_state->inputLimit = std::size_t(std::max(reports, 1));
}

QList<QByteArray> SimulatedBackend::writes(const QString& path) const {
    return m_state->readLatest(path, [](const Node& node) { return node.writes; });
}

int SimulatedBackend::productStringReads(const QString& path) const {
    return m_state->readLatest(path, [](const Node& node) { return node.productReads; });
}

int SimulatedBackend::opens(const QString& path) const {
    return m_state->readLatest(path, [](const Node& node) { return node.opens; });
}

int SimulatedBackend::openHandles(const QString& path) const {
    return m_state->readLatest(path, [](const Node& node) { return node.openHandles; });
}

quint64 SimulatedBackend::inputDropped(const QString& path) const {
    return m_state->readLatest(path, [](const Node& node) { return node.inputDropped; });
}

int SimulatedBackend::pendingInput(const QString& path) const {
    // Includes injected errors and answers not yet due.
    return m_state->readLatest(path, [](const Node& node) { return int(node.input.size()); });
}

int SimulatedBackend::dueInput(const QString& path) const {
    const auto now = Clock::now();
    return m_state->readLatest(path, [now](const Node& node) {
        return int(std::count_if(node.input.begin(), node.input.end(),
                                 [now](const InputItem& item) { return item.due <= now; }));
    });
}

bool SimulatedBackend::readersCaughtUp() const {
    std::lock_guard lock(m_state->mutex);
    const auto now = Clock::now();
    for (const auto& node : m_state->nodes) {
        // Asked of unplugged nodes too: a reader that was handed the read error is still dealing
        // with it until it reads again or closes.
        if (node->readerOwes)
            return false;
        // beingRead stays set once a first read has happened, so the handle count is what tells
        // that nobody is left to empty the queue.
        const bool read = node->beingRead && node->plugged && node->openHandles > 0;
        if (read && !node->input.empty() && node->input.front().due <= now)
            return false;
    }
    return true;
}

int SimulatedBackend::closedDuringRead() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->closedDuringRead;
}

QList<HidDeviceInfo> SimulatedBackend::enumerate() {
    std::lock_guard lock(m_state->mutex);
    QList<HidDeviceInfo> infos;
    // In the order of plugging, so a re-plugged device moves to the end. At most one node per path
    // is plugged, which keeps the paths distinct.
    for (const auto& node : m_state->nodes) {
        if (node->plugged)
            infos.append({node->config.path, node->config.vendorId, node->config.productId,
                          node->config.versionNumber, node->config.serialNumber,
                          node->config.physicalPort});
    }
    return infos;
}

std::optional<QString> SimulatedBackend::productString(const QString& path) {
    std::lock_guard lock(m_state->mutex);
    auto node = m_state->plugged(path);
    if (!node)
        return std::nullopt;
    // Counted even when the string is set as unreadable; a call for a path not plugged in is not.
    ++node->productReads;
    return node->config.productString;
}

std::optional<HidCaps> SimulatedBackend::capabilities(const QString& path) {
    std::lock_guard lock(m_state->mutex);
    auto node = m_state->plugged(path);
    if (!node)
        return std::nullopt;
    return node->config.caps;
}

std::unique_ptr<HidBackendHandle> SimulatedBackend::open(const QString& path, HidError* error) {
    std::lock_guard lock(m_state->mutex);
    auto node = m_state->plugged(path);
    if (!node) {
        *error = HidError::fromSystem(ErrorNotFound);
        return nullptr;
    }
    if (node->openError != 0) {
        *error = HidError::fromSystem(node->openError);
        return nullptr;
    }
    // Only successful opens count. This total never goes down, while openHandles drops again in
    // the handle's destructor.
    ++node->opens;
    ++node->openHandles;
    return std::make_unique<SimulatedHandle>(m_state, node);
}

// Write failures.

void SimulatedBackend::setWriteError(const QString& path, quint32 error) {
    std::lock_guard lock(m_state->mutex);
    if (auto node = m_state->latest(path))
        node->writeError = error;
}

void SimulatedBackend::setBoardFaults(const QString& path, const BoardFaults& faults) {
    std::lock_guard lock(m_state->mutex);
    // The whole board is replaced, even when the same faults are set again.
    if (auto node = m_state->latest(path))
        node->board = FaultyBoard(faults);
}

BoardFaults SimulatedBackend::boardFaults(const QString& path) const {
    return m_state->readLatest(path, [](const Node& node) { return node.board.faults(); });
}

#include "moc_SimulatedBackend.cpp"
