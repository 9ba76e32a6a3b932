// SPDX-License-Identifier: MIT
#include "AppStartup.h"

#include "AppFonts.h"
#include "AppIcon.h"
#include "CliLanguage.h"

#include <QApplication>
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

void AppStartup::configure() {
    QApplication::setApplicationName(QStringLiteral("trellane"));
    QApplication::setOrganizationName(QStringLiteral("Trellane"));
    // Lets the desktop match the window to its entry (icon, name, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.trellane.Trellane"));
    AppFonts::Register();
    QApplication::setWindowIcon(AppIcon::icon());
    // The window speaks French whatever the locale, the results store's messages included.
    CliLanguage::installFrench(qApp, {QStringLiteral("trellane-store")});
}
