// SPDX-License-Identifier: MIT
#include "BoardOpener.h"

// Windows lets every user open the board: a refusal means another program holds it alone.
QString BoardOpener::accessDeniedMessage(const QString& path) {
    return tr("cannot open the board %1: access denied\n"
              "Another program holds it for itself: close that program, then unplug the board "
              "and plug it in again.")
        .arg(path);
}
