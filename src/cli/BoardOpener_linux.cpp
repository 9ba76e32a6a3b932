// SPDX-License-Identifier: MIT
#include "BoardOpener.h"

// The node's rights come from the udev rule.
QString BoardOpener::accessDeniedMessage(const QString& path) {
    // The path goes in as given, since failureMessage() has already cleaned it. Each line break
    // here starts a new line with the program's name when CliOutput::error() prints it.
    return tr("cannot open the board %1: permission denied\n"
              "Install the udev rule 70-trellane.rules (resources/udev/70-trellane.rules in "
              "the sources; the package installs it):\n"
              "  sudo cp 70-trellane.rules /etc/udev/rules.d/\n"
              "  sudo udevadm control --reload && sudo udevadm trigger\n"
              "then unplug the board and plug it in again.")
        .arg(path);
}
