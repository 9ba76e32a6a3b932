#include "AppStartup.h"

#include "AppFonts.h"
#include "AppIcon.h"

#include <QApplication>

void AppStartup::configure() {
    QApplication::setApplicationName(QStringLiteral("trellane"));
    QApplication::setOrganizationName(QStringLiteral("Trellane"));
    // Lets the desktop match the window to its entry (icon, name, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.trellane.Trellane"));
    AppFonts::Register();
    QApplication::setWindowIcon(AppIcon::icon());
}
