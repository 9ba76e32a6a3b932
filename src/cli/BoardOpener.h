// SPDX-License-Identifier: MIT
#pragma once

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
};
