// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "DeviceEntry.h"
#include "HidError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class HidBackend;
class HidBackendHandle;
class HidReader;
class QTimer;

// One chosen board, for clients other than the window: opens it, sends whole images, hands
// over acknowledgments stamped by the reader thread, and follows the same board (same serial
// and port) through unplugging and plugging back. Lives on the UI thread; its reader thread
// only stamps and queues reports and never waits on the UI thread.
class BoardSession : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        None,
        NoBoard,       // no board present
        SeveralBoards, // several present, or several matching the selector
        NoSuchDevice,  // the selector names nothing present
        NotABoard,     // the selector names a device that is not a board
        AccessDenied,  // the udev rule is missing
        OpenFailed,
    };
    Q_ENUM(Failure)

    // The backend outlives the session.
    explicit BoardSession(HidBackend& backend, QObject* parent = nullptr);
    ~BoardSession() override;

    static QList<DeviceEntry> listDevices(HidBackend& backend);
    // The selectors that choose this board: its path, serial:S, port:P.
    static QStringList selectors(const DeviceEntry& board);

    // selector: "" = the only board present; a path; "serial:S"; "port:P".
    bool open(const QString& selector);
    void close();
    Failure failure() const { return m_failure; }
    // The system's error for AccessDenied, OpenFailed, send. What went wrong is said in the
    // user's language by the client (BoardOpener for the command line).
    HidError error() const { return m_error; }

    DeviceEntry board() const { return m_board; }
    bool isOpen() const { return m_opened; }
    bool isPluggedIn() const { return m_handle != nullptr; }

    // One output report, ID 0, carrying the image, zero-padded to the output length the board
    // declares. False with error() on failure (BadLength when that length cannot carry it).
    bool send(const Payload& image);

    // The monotonic clock of every timestamp.
    static qint64 nowNs();

signals:
    // Everything is delivered on the session's thread.
    void sent(const Payload& image, qint64 monotonicNs); // taken just before the write
    // A short report is zero-filled past the bytes that arrived; the time is the arrival on the
    // reader thread.
    void acknowledged(const Payload& payload, qint64 monotonicNs);
    void unplugged();
    void replugged();
    void readError(HidError error);

private:
    void fail(Failure failure, HidError error = {});
    bool openEntry(const DeviceEntry& entry);
    void deliver(quint64 generation);
    void handleReadError(HidError error);
    void rescan();
    void lose();

    HidBackend& m_backend;
    DeviceEntry m_board;
    QString m_selector;
    Failure m_failure = Failure::None;
    HidError m_error;
    bool m_opened = false;
    std::size_t m_outputLength = 0;
    std::unique_ptr<HidBackendHandle> m_handle;
    // Shared so a delivery in progress keeps its batch while a slot closes the session.
    std::shared_ptr<HidReader> m_reader;
    QTimer* m_recheck;
};
