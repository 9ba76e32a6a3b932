#include "HidapiBackend.h"
#include "shell/AppFonts.h"
#include "shell/AppIcon.h"
#include "shell/frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppFonts::Register();
    QApplication::setWindowIcon(AppIcon::icon());
    // hidapi converts device strings with the process locale: the application object first.
    TfmMain window(std::make_unique<HidapiBackend>());
    window.show();
    return app.exec();
}
