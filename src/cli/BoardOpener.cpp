// SPDX-License-Identifier: MIT
#include "BoardOpener.h"

#include "CliOutput.h"

#include <QtGlobal>

bool BoardOpener::open(BoardSession& session, HidBackend& backend, const QString& selector,
                       CliOutput& output) {
    // On success nothing is printed, so the output stays free for the command's own results.
    if (session.open(selector))
        return true;
    output.error(failureMessage(session, backend, selector));
    return false;
}

// Reads the failure that the session's last open() left behind, so it belongs right after that
// call. The backend is needed only to list the candidates when several boards match; the other
// cases use the session and the selector alone.
QString BoardOpener::failureMessage(const BoardSession& session, HidBackend& backend,
                                    const QString& selector) {
    // Cleaned once here, because the access-denied and open-failed texts below insert it as it is.
    const QString path = CliOutput::plain(session.board().path);
    switch (session.failure()) {
    case BoardSession::Failure::None:
        return {};
    case BoardSession::Failure::NoBoard:
        return noBoardMessage();
    case BoardSession::Failure::SeveralBoards: {
        QString text = tr("several boards are plugged in; choose one with --device:");
        for (const DeviceEntry& board : BoardSession::listDevices(backend)) {
            // Devices that are not boards are skipped. Each board gets one line with all its
            // selectors as alternatives: selectors A and B give "--device A  or  --device B".
            if (board.isBoard)
                text += QStringLiteral("\n  --device ") +
                        CliOutput::plain(
                            BoardSession::selectors(board).join(QStringLiteral("  or  --device ")));
        }
        return text;
    }
    case BoardSession::Failure::NoSuchDevice:
        return tr("no board matches --device %1\n"
                  "'trellane-cli list --selectors' shows the values that choose each board.")
            .arg(CliOutput::plain(selector));
    case BoardSession::Failure::NotABoard:
        return tr("%1 is not a board (USB IDs 1234:0001 with \"veltrac\" in the product name)\n"
                  "'trellane-cli list' shows which devices are boards.")
            .arg(CliOutput::plain(selector));
    case BoardSession::Failure::AccessDenied:
        return accessDeniedMessage(path);
    case BoardSession::Failure::OpenFailed:
        return tr("cannot open the board %1: %2 (error %3)")
            .arg(path, session.error().text())
            .arg(session.error().code());
    }
    // Every case above returns, so this line only serves a value outside the enumeration. Without
    // a default label, the compiler can warn when a new failure has no case.
    return {};
}

QString BoardOpener::noBoardMessage() {
    return tr("no board found (USB IDs 1234:0001 with \"veltrac\" in the product name)\n"
              "'trellane-cli list' shows the HID devices present.");
}

// A holder whose text is empty still gives a full sentence, "board in use by another program".
QString BoardOpener::heldMessage(const BoardLock::Holder& holder) {
    const QString text = holder.text();
    return tr("board in use by %1")
        .arg(text.isEmpty() ? tr("another program") : CliOutput::plain(text));
}

// The code appears twice: as the system's own text for it, and as the bare number.
QString BoardOpener::lockFailedMessage(const QString& path, int code) {
    return tr("cannot lock the board %1: %2 (error %3)")
        .arg(CliOutput::plain(path), qt_error_string(code))
        .arg(code);
}

// Takes no backend and names no path or selector, so the text stays on one line. A missing board
// and an unmatched selector read the same here, while failureMessage() tells them apart.
QString BoardOpener::shortReason(const BoardSession& session) {
    switch (session.failure()) {
    case BoardSession::Failure::None:
        return {};
    case BoardSession::Failure::NoBoard:
    case BoardSession::Failure::NoSuchDevice:
        return tr("not found");
    case BoardSession::Failure::SeveralBoards:
        return tr("several boards match");
    case BoardSession::Failure::NotABoard:
        return tr("not a board");
    case BoardSession::Failure::AccessDenied:
        return tr("permission denied");
    case BoardSession::Failure::OpenFailed:
        return tr("cannot open: error %1").arg(session.error().code());
    }
    return {};
}
