// SPDX-License-Identifier: MIT
#include "AppStartup.h"
#include "SystemHidBackend.h"
#include "WindowCommandLine.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (const auto status = WindowCommandLine::answer(WindowCommandLine::Program::Tool, argc, argv))
        return *status;
    AppStartup::prepareEnvironment();
    QApplication app(argc, argv);
    AppStartup::configure();
    // The system backend decodes device strings with the process locale: the application first.
    TfmMain fmMain(createSystemHidBackend());
    fmMain.show();
    return app.exec();
}
