// SPDX-License-Identifier: MIT
#include "AppStartup.h"
#include "HidapiBackend.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    AppStartup::prepareEnvironment();
    QApplication app(argc, argv);
    AppStartup::configure();
    // hidapi converts device strings with the process locale: the application object first.
    TfmMain fmMain(std::make_unique<HidapiBackend>());
    fmMain.show();
    return app.exec();
}
