// SPDX-License-Identifier: MIT
#pragma once

#include "BoardLock.h"
#include "BoardProtocol.h"
#include "HidError.h"
#include "JournalEvent.h"
#include "SelfTestReport.h"

#include <QObject>
#include <QPointer>

class BoundDevicePort;
class HidBackend;
class HidDevice;
class Journal;
class QTimer;

// One board as the program holds it, with no widget: the bound device, the one way an image is
// written to it, the journal of everything the link does, the lock that keeps other programs'
// writes out, and the port lent to a self-test. A window (or a station, once per board) decides
// which device is bound and shows what this says.
//
// Errors travel as HidError, from the device up to the self-test and the window.
class BoardBinding : public QObject {
    Q_OBJECT
public:
    // The backend answers "is it still there" while the board is between scans; it outlives
    // this object.
    explicit BoardBinding(HidBackend& backend, QObject* parent = nullptr);
    ~BoardBinding() override;

    // The device the owner bound, or null: takes or keeps the lock and checks the board opens.
    // Asked again on every change and on its own while the lock or the opening is refused.
    void follow(HidDevice* bound);
    HidDevice* device() const;

    // Bound, plugged in, ours to write and open: only then does anything go out.
    bool usable() const;
    bool holdsBoard() const { return m_lock.isLocked(); }
    bool accessible() const { return !m_accessError; }
    // Who holds the board when we do not, for the status line; empty when the lock is ours or
    // no board is bound.
    QString lockProblem() const { return m_lockProblem; }
    // Why the bound board cannot be opened, with the remedy; empty when it opens.
    QString accessProblem() const;

    // The whole image in one write of the board's frame (report ID, then the 64-byte payload),
    // recorded in the journal whatever the outcome. False with the system's code in `error`.
    bool write(const Payload& image, HidError& error);

    // The board's answer, stamped by the reader (arrivalNs), to the journal and to a running
    // self-test.
    void acknowledge(const Payload& payload, qint64 arrivalNs);
    void recordDevice(JournalEvent::Kind kind, const QString& deviceLine);
    void recordReadError(HidDevice* device, HidError error);
    // The bound board went away: a running self-test ends as unplugged.
    void lose();

    Journal* journal() const { return m_journal; }
    // The port a self-test uses; lent while the test runs (the owner's own writes then wait).
    // It is lent for the board bound then: once the owner binds another, the port neither
    // writes to it nor hands its answers over.
    BoundDevicePort& selfTestPort() const { return *m_port; }
    void setLent(bool lent);
    bool isLent() const { return m_lent; }

    // The tool and the bound board, as the reports and the results store name them.
    ReportIdentity identity() const;
    // When this binding began, on the journal's clock.
    qint64 openedUs() const { return m_openedUs; }

signals:
    // The lock or the opening changed on a retry, or the port was lent or given back.
    void stateChanged();
    // follow() was given another device (or none).
    void boundChanged();
    // While lent, follow() was given another board than the one lent: the test cannot go on.
    void lentBoardReplaced();
    void writeFailed(HidDevice* device, HidError error);

private:
    // What to do when the system refuses the board, in the window's words: each system's own
    // remedy (BoardBinding_linux.cpp, BoardBinding_win.cpp).
    static QString accessRemedy();
    void followLock(bool bound);
    void followAccess(bool bound);
    bool lockedBoardPresent() const;
    bool selfTestWrite(const Payload& image, HidError& error);
    void recordWrite(const Payload& image, bool ok, HidError error, qint64 monotonicUs);
    void recordError(HidError error, const QString& text);

    HidBackend& m_backend;
    QPointer<HidDevice> m_device;
    Journal* m_journal = nullptr;
    BoundDevicePort* m_port = nullptr;
    BoardLock m_lock;
    QString m_lockProblem;
    QTimer* m_lockRetry = nullptr;
    // Why the bound board cannot be opened (AccessDenied without the udev rule); none when it can.
    HidError m_accessError;
    QString m_accessPath;
    QTimer* m_accessRetry = nullptr;
    bool m_lent = false;
    QPointer<HidDevice> m_lentDevice;
    qint64 m_openedUs = 0;
};
