// SPDX-License-Identifier: MIT
#include "AppStartup.h"

#include "AppFonts.h"
#include "AppIcon.h"
#include "CliLanguage.h"

#include <QApplication>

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
