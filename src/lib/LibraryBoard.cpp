// SPDX-License-Identifier: MIT
#include "LibraryBoard.h"

#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "DeviceListJson.h"
#include "HidBackend.h"
#include "LibraryRuntime.h"
#include "PayloadText.h"
#include "PlainText.h"
#include "RunRecord.h"
#include "RunRecorder.h"
#include "SelfTest.h"
#include "SelfTestReport.h"
#include "StoreConfig.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cmath>
#include <future>

namespace {
// Enough for any burst a board sends between two writes; older ones are let go.
constexpr std::size_t kKeptAcknowledgments = 4096;
// Both callers' literals end in a space, so the marker completes the sentence as it stands.
const QLatin1StringView kBoardMarker("(USB IDs 1234:0001 with \"veltrac\" in the product name)");

// Turns the state left by a failed BoardSession::open() into a status and a message. It runs
// inside the runtime call that tried the open, as it reads the session and may list the backend's
// devices again.
LibraryFailure openFailure(const BoardSession& session, HidBackend& backend,
                           const QString& selector) {
    const QString path = PlainText::of(session.board().path);
    switch (session.failure()) {
    case BoardSession::Failure::None:
        break;
    case BoardSession::Failure::NoBoard:
        return {TRELLANE_ERROR_NOT_FOUND, QStringLiteral("no board found ") + kBoardMarker};
    case BoardSession::Failure::SeveralBoards: {
        QStringList choices;
        // The message needs something the caller can pass back, so each board's selectors are
        // joined by " or " and the boards by "; ". Two boards with selectors a, b and c, d give "a
        // or b; c or d".
        for (const DeviceEntry& board : BoardSession::listDevices(backend)) {
            if (board.isBoard)
                choices.append(BoardSession::selectors(board).join(QStringLiteral(" or ")));
        }
        return {TRELLANE_ERROR_AMBIGUOUS,
                QStringLiteral("several boards are plugged in; choose one: ") +
                    PlainText::of(choices.join(QStringLiteral("; ")))};
    }
    case BoardSession::Failure::NoSuchDevice:
        return {TRELLANE_ERROR_NOT_FOUND,
                QStringLiteral("no board matches the selector '%1'").arg(PlainText::of(selector))};
    case BoardSession::Failure::NotABoard:
        return {TRELLANE_ERROR_NOT_FOUND,
                QStringLiteral("%1 is not a board ").arg(PlainText::of(selector)) + kBoardMarker};
    case BoardSession::Failure::AccessDenied:
        return {TRELLANE_ERROR_ACCESS_DENIED,
                QStringLiteral("cannot open the board %1: permission denied; install the udev "
                               "rule 70-trellane.rules, then plug the board in again")
                    .arg(path)};
    case BoardSession::Failure::OpenFailed:
        return {TRELLANE_ERROR_IO, QStringLiteral("cannot open the board %1: %2 (error %3)")
                                       .arg(path, session.error().text())
                                       .arg(session.error().code())};
    }
    // Reached when the session gives no reason: Failure::None leaves the switch by its break.
    return {TRELLANE_ERROR_IO, QStringLiteral("cannot open the board")};
}

// m_writeNs is compared with the session's time stamps, so it has to be taken from the session's
// own clock.
qint64 steadyNowNs() {
    return BoardSession::nowNs();
}
} // namespace

// Teardown happens on the runtime's thread, where the session's signals arrive. The session goes
// before the backend it was given by reference, and its end also cuts the connections made in
// follow(), whose lambdas hold this object.
LibraryBoard::~LibraryBoard() {
    LibraryRuntime::instance().call([this] {
        m_lock.unlock();
        m_session.reset();
        m_backend.reset();
    });
}

std::unique_ptr<LibraryBoard> LibraryBoard::open(const QString& selector,
                                                 const BackendFactory& makeBackend,
                                                 LibraryFailure* failure) {
    std::unique_ptr<LibraryBoard> board(new LibraryBoard);
    LibraryBoard* self = board.get();
    LibraryFailure result;
    LibraryRuntime::instance().call([&] {
        self->m_backend = makeBackend();
        self->m_session = std::make_unique<BoardSession>(*self->m_backend);
        // A failed open leaves the session and backend in place: openFailure() still reads them,
        // and the destructor takes them down.
        if (!self->m_session->open(selector)) {
            result = openFailure(*self->m_session, *self->m_backend, selector);
            return;
        }
        // The lock comes after the open because lockBoard() takes the path from the session's
        // board. If the lock is refused, the session is closed at once and the caller gets only
        // the failure.
        result = self->lockBoard();
        if (result.status != TRELLANE_OK) {
            self->m_session->close();
            return;
        }
        // Set before any handler is connected, so the first acknowledgments already have a time to
        // be measured against. No mutex is needed yet, since nothing else can reach the object.
        self->m_writeNs = steadyNowNs();
        self->follow();
    });
    if (result.status != TRELLANE_OK) {
        *failure = result;
        return nullptr; // closes on the runtime's thread
    }
    return board;
}

// Works on a backend of its own, made and destroyed inside the runtime call, so it needs no open
// board and takes no board lock.
QByteArray LibraryBoard::listJson(const BackendFactory& makeBackend) {
    QByteArray json;
    LibraryRuntime::instance().call([&] {
        const std::unique_ptr<HidBackend> backend = makeBackend();
        json = QJsonDocument(DeviceListJson::toJson(BoardSession::listDevices(*backend)))
                   .toJson(QJsonDocument::Indented);
    });
    return json;
}

// Needs an open session, and runs on the runtime's thread both at the first open and after a
// replug. Success is the default LibraryFailure, whose status the callers compare with
// TRELLANE_OK.
LibraryFailure LibraryBoard::lockBoard() {
    const QString path = m_session->board().path;
    switch (m_lock.tryLock(path)) {
    case BoardLock::Result::Taken:
        return {};
    case BoardLock::Result::Held: {
        // The holder's text can be empty; the message then says "in use by another program".
        const QString holder = m_lock.holder().text();
        return {TRELLANE_ERROR_BUSY,
                QStringLiteral("board %1 in use by %2")
                    .arg(PlainText::of(path), holder.isEmpty() ? QStringLiteral("another program")
                                                               : PlainText::of(holder))};
    }
    case BoardLock::Result::Failed:
        return {TRELLANE_ERROR_IO,
                QStringLiteral("cannot lock the board %1: %2 (error %3)")
                    .arg(PlainText::of(path), qt_error_string(m_lock.errorCode()))
                    .arg(m_lock.errorCode())};
    }
    return {TRELLANE_ERROR_IO, QString()};
}

// The session's signals come on the runtime's thread: sent from inside send(), the others
// from the event loop.
void LibraryBoard::follow() {
    BoardSession* session = m_session.get();
    // The session is also the context object, so each connection ends with it and no lambda can
    // run on a board whose session is gone.
    QObject::connect(session, &BoardSession::sent, session,
                     [this](const Payload& image, qint64 timeNs) { onSent(image, timeNs); });
    QObject::connect(
        session, &BoardSession::acknowledged, session,
        [this](const Payload& payload, qint64 timeNs) { onAcknowledged(payload, timeNs); });
    QObject::connect(session, &BoardSession::unplugged, session, [this] { onUnplugged(); });
    QObject::connect(session, &BoardSession::replugged, session, [this] { onReplugged(); });
    // A read error is only noted for errorMessage(). It leaves m_unusable alone and wakes no
    // waiter, so sends and waits carry on.
    QObject::connect(session, &BoardSession::readError, session, [this](HidError error) {
        const std::lock_guard lock(m_stateMutex);
        m_last = {TRELLANE_ERROR_IO, QStringLiteral("cannot read from the board: %1 (error %2)")
                                         .arg(error.text())
                                         .arg(error.code())};
    });
}

// m_commanded needs no mutex because it is used only on the runtime's thread. The write time and
// the kept acknowledgments are also read by waitFor() on the caller's thread, so they change
// together under m_stateMutex; clearing the list keeps answers to an earlier write from matching.
void LibraryBoard::onSent(const Payload& image, qint64 timeNs) {
    m_commanded = image;
    const std::lock_guard lock(m_stateMutex);
    m_writeNs = timeNs;
    m_sinceWrite.clear();
}

void LibraryBoard::onAcknowledged(const Payload& payload, qint64 timeNs) {
    {
        const std::lock_guard lock(m_stateMutex);
        // The latest report is remembered whatever its time; only the list for waitFor() is
        // filtered. After a write at 1000 ns, a report stamped 999 changes m_acknowledged but is
        // not listed, while one stamped 1000 is listed with a latency of 0.
        m_acknowledged = payload;
        m_received = true;
        // A report read before the write answers something else.
        if (timeNs >= m_writeNs) {
            // With 4096 entries kept, the next one pushes out the oldest, which waitFor() can then
            // no longer match.
            if (m_sinceWrite.size() == kKeptAcknowledgments)
                m_sinceWrite.pop_front();
            m_sinceWrite.push_back({payload, timeNs});
        }
    }
    // Notified after the mutex is released, so a woken waiter can take it straight away.
    m_changed.notify_all();
}

// Gives up the lock so that a replug can take it afresh, then marks the board unusable. Later
// sends fail with TRELLANE_ERROR_GONE, and a running waitFor() wakes instead of sitting out its
// timeout.
void LibraryBoard::onUnplugged() {
    m_lock.unlock();
    {
        const std::lock_guard lock(m_stateMutex);
        m_unusable = {TRELLANE_ERROR_GONE, QStringLiteral("the board was unplugged")};
    }
    m_changed.notify_all();
}

// The same board back: its new node is locked again, and it starts with every channel off.
void LibraryBoard::onReplugged() {
    // The lock's result becomes the board's new state: success clears the earlier "unplugged"
    // failure, while a lock held elsewhere keeps sends failing with TRELLANE_ERROR_BUSY.
    const LibraryFailure locked = lockBoard();
    // Without this reset, the next setChannel() would build on the image from before the unplug
    // and turn old channels on again.
    m_commanded = Payload{};
    {
        const std::lock_guard lock(m_stateMutex);
        m_unusable = locked;
        m_sinceWrite.clear();
        m_received = false;
        m_acknowledged = Payload{};
        // Moves the starting point to the replug, so a report stamped earlier cannot satisfy a
        // wait.
        m_writeNs = steadyNowNs();
    }
    m_changed.notify_all();
}

// Does not take m_call, so it can be read while another thread sits in waitFor(). A success does
// not clear m_last, so the text means something only after a call has failed.
QString LibraryBoard::errorMessage() const {
    const std::lock_guard lock(m_stateMutex);
    return m_last.message;
}

// Takes m_stateMutex itself, so it must not be called with that mutex held; waitFor() holds it and
// writes m_last directly.
trellane_status LibraryBoard::fail(trellane_status status, const QString& message) {
    const std::lock_guard lock(m_stateMutex);
    m_last = {status, message};
    return status;
}

QJsonObject LibraryBoard::info() {
    const std::lock_guard call(m_call);
    QJsonObject entry;
    // toJson() takes a list, so the one board is wrapped in a list and its entry taken back out.
    LibraryRuntime::instance().call(
        [&] { entry = DeviceListJson::toJson({m_session->board()}).first().toObject(); });
    entry.remove(QStringLiteral("topic")); // named among the boards present, not alone
    entry.remove(QStringLiteral("board"));
    return entry;
}

// Must run on the runtime's thread. The mutex is held only for the check and released before
// send(), because onSent() runs inside send() and takes the same mutex; keeping it would deadlock.
LibraryFailure LibraryBoard::sendOnLoop(const Payload& image) {
    {
        const std::lock_guard lock(m_stateMutex);
        if (m_unusable.status != TRELLANE_OK)
            return m_unusable;
    }
    if (m_session->send(image))
        return {};
    const HidError error = m_session->error();
    // A write can fail because the board has just gone, before onUnplugged() has run; asking the
    // session gives the caller TRELLANE_ERROR_GONE rather than a plain I/O error.
    if (!m_session->isPluggedIn())
        return {TRELLANE_ERROR_GONE, QStringLiteral("the board was unplugged")};
    return {TRELLANE_ERROR_IO, QStringLiteral("cannot write to the board: %1 (error %2)")
                                   .arg(error.text())
                                   .arg(error.code())};
}

// m_call lets one such call at a time work on the board. TRELLANE_OK means the image was sent;
// whether the board took it is for waitFor() to tell.
trellane_status LibraryBoard::setImage(const Payload& image) {
    const std::lock_guard call(m_call);
    LibraryFailure result;
    LibraryRuntime::instance().call([&] { result = sendOnLoop(image); });
    return result.status == TRELLANE_OK ? TRELLANE_OK : fail(result.status, result.message);
}

trellane_status LibraryBoard::setChannel(int channel, bool on) {
    const std::lock_guard call(m_call);
    LibraryFailure result;
    // Reading the commanded image, changing one bit of it and sending it happen in one runtime
    // call, so no other write or replug comes between. With channels 1 and 3 on, turning on 5
    // sends 1, 3 and 5. m_commanded itself moves on in onSent(), not here.
    LibraryRuntime::instance().call([&] {
        Payload image = m_commanded;
        ::setChannel(image, channel, on);
        result = sendOnLoop(image);
    });
    return result.status == TRELLANE_OK ? TRELLANE_OK : fail(result.status, result.message);
}

// Answers from the remembered state without asking the board, and succeeds even while it is
// unplugged. Both values are copied under one lock, so the flag belongs to the image; after a
// replug it is false until a report comes.
trellane_status LibraryBoard::acknowledged(Payload* image, bool* received) {
    const std::lock_guard call(m_call);
    const std::lock_guard lock(m_stateMutex);
    *image = m_acknowledged;
    *received = m_received;
    return TRELLANE_OK;
}

// Waits on the caller's thread while the handlers fill m_sinceWrite on the runtime's. It holds
// m_call throughout, so a setImage() from another thread waits until it returns. An acknowledgment
// that came between the write and this call still counts, because the list starts at the write.
trellane_status LibraryBoard::waitFor(const Payload& wanted, int timeoutMs, qint64* latencyNs) {
    const std::lock_guard call(m_call);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_stateMutex);
    for (;;) {
        // The order matters: a match wins over an unplugged board, and both win over the deadline.
        // A timeout of 0 therefore still looks once at what has arrived. The latency ends at the
        // report's own time, not at the wake-up: a write at 5,000,000 ns answered at 7,500,000
        // gives 2,500,000.
        for (const Ack& ack : m_sinceWrite) {
            if (sameChannels(ack.payload, wanted)) {
                *latencyNs = ack.timeNs - m_writeNs;
                return TRELLANE_OK;
            }
        }
        if (m_unusable.status != TRELLANE_OK) {
            m_last = m_unusable;
            return m_unusable.status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // Releases m_stateMutex while asleep, without which onAcknowledged() could not add
        // anything. A wake-up for no reason or at the deadline just goes round the loop once more.
        m_changed.wait_until(lock, deadline);
    }
    m_last = {TRELLANE_ERROR_TIMEOUT,
              QStringLiteral("no matching acknowledgment within %1 ms (wanted %2, last "
                             "acknowledged %3)")
                  .arg(timeoutMs)
                  .arg(PayloadText::toHex(wanted).left(TRELLANE_IMAGE_BYTES * 2),
                       m_received
                           ? PayloadText::toHex(m_acknowledged).left(TRELLANE_IMAGE_BYTES * 2)
                           : QStringLiteral("nothing"))};
    return TRELLANE_ERROR_TIMEOUT;
}

namespace {
// trellane-cli's selftest options, as JSON; false with the reason on anything else.
struct SelfTestRequest {
    // Options missing from the JSON keep the defaults set by SelfTestOptions.
    SelfTestOptions options;
    QString note;
    QString store;
    bool noStore = false;
};

// JSON numbers arrive as doubles, so 250.0 passes as 250 while 2.5 fails against its floor of 2.
// The range is checked before the conversion to int, so that cannot overflow, and a refused value
// leaves *out as it was.
bool wholeNumber(const QJsonValue& value, int min, int max, int* out) {
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != std::floor(number) || number < min || number > max)
        return false;
    *out = int(number);
    return true;
}

// Blank input means all defaults. Parsing stops at the first bad option, and the request may then
// be partly filled, so it is of use only after true.
bool parseRequest(const QByteArray& json, SelfTestRequest* request, QString* error) {
    QJsonObject object;
    if (!json.trimmed().isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            *error = QStringLiteral("the self-test options are not a JSON object: %1")
                         .arg(parseError.errorString());
            return false;
        }
        object = document.object();
    }
    SelfTestOptions& options = request->options;
    bool keep = false;
    bool hasStore = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        bool ok = true;
        if (key == QLatin1String("sequence")) {
            // A value that is not a string reads as an empty one and is refused like any other
            // unknown name.
            const QString sequence = value.toString();
            ok = sequence == QLatin1String("full") || sequence == QLatin1String("short");
            options.sequence = sequence == QLatin1String("short") ? SelfTestSequence::Short
                                                                  : SelfTestSequence::Full;
            if (!ok)
                *error = QStringLiteral("sequence must be \"short\" or \"full\"");
        } else if (key == QLatin1String("timeoutMs")) {
            ok = wholeNumber(value, 1, SelfTestOptions::MaxTimeoutMs, &options.timeoutMs);
            if (!ok)
                *error = QStringLiteral("timeoutMs must be a whole number from 1 to %1")
                             .arg(SelfTestOptions::MaxTimeoutMs);
        } else if (key == QLatin1String("repeat")) {
            ok = wholeNumber(value, 1, SelfTestOptions::MaxRepeat, &options.repeat);
            if (!ok)
                *error = QStringLiteral("repeat must be a whole number from 1 to %1")
                             .arg(SelfTestOptions::MaxRepeat);
        } else if (key == QLatin1String("settleMs")) {
            ok = wholeNumber(value, 0, SelfTestOptions::MaxTimeoutMs, &options.settleMs);
            if (!ok)
                *error = QStringLiteral("settleMs must be a whole number of milliseconds, 0 "
                                        "for automatic");
        } else if (key == QLatin1String("keep") || key == QLatin1String("noStore")) {
            ok = value.isBool();
            (key == QLatin1String("keep") ? keep : request->noStore) = value.toBool();
            if (!ok)
                *error = QStringLiteral("%1 must be true or false").arg(key);
        } else if (key == QLatin1String("note") || key == QLatin1String("store")) {
            ok = value.isString();
            (key == QLatin1String("note") ? request->note : request->store) = value.toString();
            // Notes that the key was present, not what it holds, so even an empty store conflicts
            // with noStore.
            hasStore = hasStore || key == QLatin1String("store");
            if (!ok)
                *error = QStringLiteral("%1 must be a string").arg(key);
        } else {
            ok = false;
            *error = QStringLiteral("unknown self-test option '%1'").arg(PlainText::of(key));
        }
        if (!ok)
            return false;
    }
    // The settle time is checked against the timeout, so it cannot usefully pass it.
    if (options.settleMs > options.timeoutMs) {
        *error = QStringLiteral("settleMs cannot be longer than timeoutMs (%1 ms)")
                     .arg(options.timeoutMs);
        return false;
    }
    if (request->note.size() > RunRecord::MaxNoteLength) {
        *error = QStringLiteral("note takes at most %1 characters").arg(RunRecord::MaxNoteLength);
        return false;
    }
    if (hasStore && request->noStore) {
        *error = QStringLiteral("choose one of store and noStore");
        return false;
    }
    // Unless keep is set, the image to restore is an empty Payload, with every channel off.
    options.restoreImage = keep ? std::nullopt : std::optional<Payload>(Payload{});
    return true;
}
} // namespace

// Starts the test on the runtime's thread and blocks the caller until it ends, so it must not be
// called from the runtime's thread itself. *reportJson is left alone when the options are bad or
// the board is unusable, but is written for a run that ended early, even though an error is
// returned.
trellane_status LibraryBoard::selfTest(const QByteArray& optionsJson, QByteArray* reportJson) {
    const std::lock_guard call(m_call);
    SelfTestRequest request;
    QString error;
    if (!parseRequest(optionsJson, &request, &error))
        return fail(TRELLANE_ERROR_INVALID_ARGUMENT, error);

    std::promise<SelfTestResult> finished;
    std::future<SelfTestResult> result = finished.get_future();
    LibraryFailure unusable;
    DeviceEntry board;
    LibraryRuntime::instance().call([&] {
        {
            // Checked on the runtime's thread, the only one that changes m_unusable, so the state
            // cannot change between this check and the start.
            const std::lock_guard lock(m_stateMutex);
            unusable = m_unusable;
        }
        if (unusable.status != TRELLANE_OK)
            return;
        board = m_session->board();
        // The engine runs on the event loop; the port goes with the session at the latest.
        auto* port = new BoardSessionPort(*m_session, m_session.get());
        // The port owns the test, so the one deleteLater() removes both, and only once the
        // finished signal has been delivered.
        auto* test = new SelfTest(*port, request.options, port);
        QObject::connect(test, &SelfTest::finished, port,
                         [&finished, port](const SelfTestResult& done) {
                             finished.set_value(done);
                             port->deleteLater();
                         });
        // Started after the connection is made, so that even an immediate end reaches the promise.
        test->start();
    });
    // With no test started nothing would fulfil the promise, so this has to return before
    // result.get().
    if (unusable.status != TRELLANE_OK)
        return fail(unusable.status, unusable.message);
    const SelfTestResult done = result.get();

    // The store on the caller's thread: a slow database holds no other handle's events.
    const ReportIdentity identity{QStringLiteral("libtrellane"), QStringLiteral(TRELLANE_VERSION),
                                  board, request.note};
    RunRecorder::Recording recording;
    // With noStore the recording stays unasked and record() is not called, but the report is still
    // made.
    recording.asked = !request.noStore;
    if (recording.asked)
        recording = RunRecorder::record(
            done, identity, StoreConfig::load(StoreConfig::defaultFile()), request.store);
    *reportJson = RunRecorder::jsonReport(done, identity, recording);
    // The status says how the run ended, not what it found: a completed run gives TRELLANE_OK
    // whatever its results, which the caller reads from the report.
    switch (done.end) {
    case SelfTestResult::End::Completed:
        return TRELLANE_OK;
    case SelfTestResult::End::Unplugged:
        return fail(TRELLANE_ERROR_GONE,
                    QStringLiteral("the board was unplugged during the self-test"));
    case SelfTestResult::End::WriteFailed:
        return fail(TRELLANE_ERROR_IO, QStringLiteral("cannot write to the board: %1 (error %2)")
                                           .arg(done.writeError.text())
                                           .arg(done.writeError.code()));
    case SelfTestResult::End::Stopped:
        break;
    }
    return fail(TRELLANE_ERROR_IO, QStringLiteral("the self-test was stopped"));
}
