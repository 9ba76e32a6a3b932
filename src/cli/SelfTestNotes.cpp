// SPDX-License-Identifier: MIT
#include "SelfTestNotes.h"

#include "BoardSession.h"

SelfTestNotes::SelfTestNotes(const CliInvocation& invocation)
    : m_note(invocation.note)
    , m_notesFor(invocation.notesFor)
    , m_used(invocation.notesFor.size(), false) {}

QString SelfTestNotes::noteFor(const QString& selector, const DeviceEntry& board) {
    const QStringList chosenBy =
        board.path.isEmpty() ? QStringList{} : BoardSession::selectors(board);
    for (qsizetype i = 0; i < m_notesFor.size(); ++i) {
        const QString& wanted = m_notesFor[i].first;
        if ((!selector.isEmpty() && wanted == selector) || chosenBy.contains(wanted)) {
            m_used[i] = true;
            return m_notesFor[i].second;
        }
    }
    return m_note;
}

QStringList SelfTestNotes::unused() const {
    QStringList selectors;
    for (qsizetype i = 0; i < m_notesFor.size(); ++i) {
        if (!m_used[i])
            selectors.append(m_notesFor[i].first);
    }
    return selectors;
}
