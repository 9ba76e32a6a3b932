// SPDX-License-Identifier: MIT
#include "AppStartup.h"

#include <QFileInfo>

#include <unistd.h>

// Without a session bus, libdbus tries to start one (dbus-launch) the first time Qt's
// accessibility bridge asks for the bus, and the window waits for that while it is built.
// Pointing it at the bus's usual place makes the attempt fail at once, as it would anyway; a
// bus there, or any address already set, is used as before.
void AppStartup::prepareEnvironment() {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        runtimeDir = "/run/user/" + QByteArray::number(::getuid());
    const QByteArray socket = runtimeDir + "/bus";
    if (QFileInfo::exists(QString::fromLocal8Bit(socket)))
        return; // libdbus finds it there by itself
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
}
