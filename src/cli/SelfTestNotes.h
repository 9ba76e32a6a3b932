// SPDX-License-Identifier: MIT
#pragma once

#include "CliInvocation.h"
#include "DeviceEntry.h"

#include <QString>
#include <QStringList>

// Which note each board's run is kept with: --note-for SELECTOR=TEXT for the board SELECTOR
// chooses (its path, serial:S or port:P, or the --device value that chose it), else --note.
class SelfTestNotes {
public:
    explicit SelfTestNotes(const CliInvocation& invocation);

    // The note of the board chosen by `selector` (as given, "" for the only board) that turned
    // out to be `board` (empty when none was found).
    QString noteFor(const QString& selector, const DeviceEntry& board);
    // The --note-for selectors that chose none of the boards asked about so far.
    QStringList unused() const;

private:
    QString m_note;
    QList<std::pair<QString, QString>> m_notesFor;
    QList<bool> m_used;
};
