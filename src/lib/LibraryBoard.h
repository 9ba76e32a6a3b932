// SPDX-License-Identifier: MIT
#pragma once

#include "BoardLock.h"
#include "BoardProtocol.h"
#include "trellane/trellane.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class BoardSession;
class HidBackend;

// A status and the message that goes with it.
struct LibraryFailure {
    trellane_status status = TRELLANE_OK;
    QString message;
};

// What a handle is: one BoardSession and its lock on the runtime's thread, and the state the
// callers' threads wait on. Each public call holds the handle's call lock for its whole run,
// so one handle used from two threads is serialised; the session's objects are touched only
// on the runtime's thread, the waiting state only under its own mutex.
class LibraryBoard {
public:
    // Makes the backend, on the runtime's thread: the system's for the C API, a simulated one
    // for the tests.
    using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;

    ~LibraryBoard();
    LibraryBoard(const LibraryBoard&) = delete;
    LibraryBoard& operator=(const LibraryBoard&) = delete;

    static std::unique_ptr<LibraryBoard>
    open(const QString& selector, const BackendFactory& makeBackend, LibraryFailure* failure);
    // Every HID device present, as `trellane-cli list --json`.
    static QByteArray listJson(const BackendFactory& makeBackend);

    QJsonObject info();
    trellane_status setImage(const Payload& image);
    trellane_status setChannel(int channel, bool on);
    trellane_status acknowledged(Payload* image, bool* received);
    trellane_status waitFor(const Payload& wanted, int timeoutMs, qint64* latencyNs);
    trellane_status selfTest(const QByteArray& optionsJson, QByteArray* reportJson);

    // The message of the last failure on this handle.
    QString errorMessage() const;
    trellane_status fail(trellane_status status, const QString& message);

private:
    LibraryBoard() = default;
    struct Ack {
        Payload payload;
        qint64 timeNs;
    };

    // On the runtime's thread.
    void follow();
    void onSent(const Payload& image, qint64 timeNs);
    void onAcknowledged(const Payload& payload, qint64 timeNs);
    void onUnplugged();
    void onReplugged();
    LibraryFailure lockBoard();
    LibraryFailure sendOnLoop(const Payload& image);

    std::mutex m_call;

    // The runtime thread's objects.
    std::unique_ptr<HidBackend> m_backend;
    std::unique_ptr<BoardSession> m_session;
    BoardLock m_lock;
    Payload m_commanded{};

    // Shared with the callers' threads, under m_stateMutex.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_changed;
    LibraryFailure m_unusable; // the board is gone, or back but held by another program
    LibraryFailure m_last;     // the last failure of a call
    Payload m_acknowledged{};
    bool m_received = false;
    qint64 m_writeNs = 0;         // just before the last write, or the opening
    std::deque<Ack> m_sinceWrite; // the acknowledgments that arrived after it, oldest first
};
