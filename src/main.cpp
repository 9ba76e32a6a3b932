// SPDX-License-Identifier: MIT
#include "AppStartup.h"
#include "HidapiBackend.h"
#include "WindowCommandLine.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (const auto status = WindowCommandLine::answer(WindowCommandLine::Program::Tool, argc, argv))
        return *status;
    AppStartup::prepareEnvironment();
    QApplication app(argc, argv);
    AppStartup::configure();
    // hidapi converts device strings with the process locale: the application object first.
    TfmMain fmMain(std::make_unique<HidapiBackend>());
    fmMain.show();
    return app.exec();
}
