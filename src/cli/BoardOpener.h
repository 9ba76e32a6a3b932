// SPDX-License-Identifier: MIT
#pragma once

#include "BoardLock.h"
#include "BoardSession.h"

#include <QCoreApplication>
#include <QString>

class CliOutput;

// Opens the board the user chose, and when that fails says why on the error stream, with what
// to do about it.
class BoardOpener {
    Q_DECLARE_TR_FUNCTIONS(BoardOpener)
public:
    static bool open(BoardSession& session, HidBackend& backend, const QString& selector,
                     CliOutput& output);
    static QString failureMessage(const BoardSession& session, HidBackend& backend,
                                  const QString& selector);
    static QString noBoardMessage();
    // A board another program holds, and one whose lock could not even be tried.
    static QString heldMessage(const BoardLock::Holder& holder);
    static QString lockFailedMessage(const QString& path, int code);
    // The same reasons in a few words, for a table's cell.
    static QString shortReason(const BoardSession& session);

private:
    // What to do when the system refuses the board: each system's own remedy
    // (BoardOpener_linux.cpp, BoardOpener_win.cpp).
    static QString accessDeniedMessage(const QString& path);
};
