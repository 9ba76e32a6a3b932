// SPDX-License-Identifier: MIT
#include "BoardOpener.h"

#include "CliOutput.h"

#include <QtGlobal>

bool BoardOpener::open(BoardSession& session, HidBackend& backend, const QString& selector,
                       CliOutput& output) {
    if (session.open(selector))
        return true;
    output.error(failureMessage(session, backend, selector));
    return false;
}

QString BoardOpener::failureMessage(const BoardSession& session, HidBackend& backend,
                                    const QString& selector) {
    const QString path = CliOutput::plain(session.board().path);
    switch (session.failure()) {
    case BoardSession::Failure::None:
        return {};
    case BoardSession::Failure::NoBoard:
        return tr("no board found (USB IDs 1234:0001 with \"veltrac\" in the product name)\n"
                  "'trellane-cli list' shows the HID devices present.");
    case BoardSession::Failure::SeveralBoards: {
        QString text = tr("several boards are plugged in; choose one with --device:");
        for (const DeviceEntry& board : BoardSession::listDevices(backend)) {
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
        return tr("cannot open the board %1: permission denied\n"
                  "Install the udev rule 70-trellane.rules (resources/udev/70-trellane.rules in "
                  "the sources; the package installs it):\n"
                  "  sudo cp 70-trellane.rules /etc/udev/rules.d/\n"
                  "  sudo udevadm control --reload && sudo udevadm trigger\n"
                  "then unplug the board and plug it in again.")
            .arg(path);
    case BoardSession::Failure::OpenFailed:
        return tr("cannot open the board %1: %2 (error %3)")
            .arg(path, session.error().text())
            .arg(session.error().code());
    }
    return {};
}
