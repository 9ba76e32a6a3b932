// SPDX-License-Identifier: MIT
#pragma once

#include "BoardLock.h"
#include "BoardSession.h"
#include "DeviceEntry.h"
#include "SelfTest.h"
#include "SelfTestResult.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class BoardSessionPort;
class HidBackend;

// Several boards' self-tests side by side. Each board has its own session (so its own reader
// thread), lock, port and engine; all of them live on this object's thread, and a slow or
// unplugged board never holds the others back. What the boards' results become (reports, the
// store, a window's rows) is the client's: the command line and the station both use it.
class ParallelSelfTest : public QObject {
    Q_OBJECT
public:
    enum class State {
        Ready, // opened and locked, not started yet
        Running,
        Finished,   // result() holds the run, however it ended
        NotOpened,  // session().failure() and errorCode() say why
        Busy,       // another program holds its lock: holder()
        LockFailed, // errorCode()
        Duplicate,  // the same board as an earlier one: duplicateOf()
    };
    Q_ENUM(State)

    struct Board {
        QString selector; // as it was added
        State state = State::NotOpened;
        BoardLock::Holder holder; // Busy
        int errorCode = 0;        // LockFailed
        int duplicateOf = -1;     // Duplicate
        SelfTestResult result;    // Finished
        // Could not be tested through to its end: not opened, busy, gone or not written.
        bool untested() const;
    };

    // The backend outlives the test.
    ParallelSelfTest(HidBackend& backend, const SelfTestOptions& options,
                     QObject* parent = nullptr);
    ~ParallelSelfTest() override;

    // The paths of every board present, in the system's order.
    static QStringList everyBoard(HidBackend& backend);

    // Opens the board `selector` chooses ("" is not accepted: name each board) and takes its
    // lock; a board that cannot be opened or locked is kept with the reason and never written.
    // Returns its index.
    int add(const QString& selector);
    int count() const { return int(m_boards.size()); }
    const Board& board(int index) const;
    // The board's identity once opened (also a device that turned out not to be a board).
    const BoardSession& session(int index) const;
    DeviceEntry entry(int index) const { return session(index).board(); }

    // Starts every Ready board's test at once. finished() follows once each has ended, also
    // when none could start.
    void start();
    // Ends every running test as Stopped; the boards get their restore image first.
    void stop();
    bool isRunning() const;

signals:
    void progress(int index, int stepsDone, int stepsTotal);
    void boardFinished(int index);
    void finished();

private:
    struct Unit;
    void onBoardFinished(int index, const SelfTestResult& result);
    void finishIfDone();

    HidBackend& m_backend;
    SelfTestOptions m_options;
    std::vector<std::unique_ptr<Unit>> m_boards;
    bool m_started = false;
    bool m_done = false;
};
