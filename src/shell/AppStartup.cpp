// SPDX-License-Identifier: MIT
#include "AppStartup.h"

#include "AppFonts.h"
#include "AppIcon.h"
#include "CliLanguage.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    configure(QStringLiteral("trellane"), QStringLiteral("org.trellane.Trellane"));
}

void AppStartup::configure(const QString& applicationName, const QString& desktopFileName) {
    QApplication::setApplicationName(applicationName);
    QApplication::setOrganizationName(QStringLiteral("Trellane"));
    // Lets the desktop match the window to its entry (icon, name, grouping).
    QGuiApplication::setDesktopFileName(desktopFileName);
    AppFonts::Register();
    QApplication::setWindowIcon(AppIcon::icon());
    // The window speaks French whatever the locale, the results store's messages included,
    // and so do Qt's own dialogs (the file dialog of "Enregistrer le rapport...") with Qt's
    // catalog from Debian's qt6-translations-l10n.
    CliLanguage::installFrench(qApp, {QStringLiteral("trellane-store")});
    auto* qtFrench = new QTranslator(qApp);
    if (qtFrench->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtFrench);
    else
        delete qtFrench;
}
