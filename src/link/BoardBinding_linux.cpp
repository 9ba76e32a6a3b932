// SPDX-License-Identifier: MIT
#include "BoardBinding.h"

// The node's rights come from the udev rule.
QString BoardBinding::accessRemedy() {
    return QStringLiteral("Installez la règle udev 70-trellane.rules (le paquet l'installe ; dans "
                          "les sources : resources/udev/70-trellane.rules) :\n"
                          "  sudo cp 70-trellane.rules /etc/udev/rules.d/\n"
                          "  sudo udevadm control --reload && sudo udevadm trigger\n"
                          "puis débranchez la carte et rebranchez-la.");
}
