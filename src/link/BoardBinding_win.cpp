// SPDX-License-Identifier: MIT
#include "BoardBinding.h"

// Windows lets every user open the board: a refusal means another program holds it alone.
QString BoardBinding::accessRemedy() {
    return QStringLiteral("Un autre programme la tient pour lui seul : fermez-le, puis débranchez "
                          "la carte et rebranchez-la.");
}
