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
