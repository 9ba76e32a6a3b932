#include "HidapiBackend.h"
#include "shell/AppFonts.h"
#include "shell/AppIcon.h"
#include "shell/frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trellane"));
    QApplication::setOrganizationName(QStringLiteral("Trellane"));
    // Lets the desktop match the window to its entry (icon, name, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.trellane.Trellane"));
    AppFonts::Register();
    QApplication::setWindowIcon(AppIcon::icon());
    // hidapi converts device strings with the process locale: the application object first.
    TfmMain fmMain(std::make_unique<HidapiBackend>());
    fmMain.show();
    return app.exec();
}
