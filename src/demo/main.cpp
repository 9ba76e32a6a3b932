// SPDX-License-Identifier: MIT
#include "AppStartup.h"
#include "DemoControl.h"
#include "SimulatedBackend.h"
#include "WindowCommandLine.h"
#include "frmMain.h"

#include <QApplication>

// The tool's own window over a simulated board that echoes every command, with a second window
// to plug devices and inject faults.
int main(int argc, char** argv) {
    if (const auto status = WindowCommandLine::answer(WindowCommandLine::Program::Demo, argc, argv))
        return *status;
    AppStartup::prepareEnvironment();
    QApplication app(argc, argv);
    AppStartup::configure(QStringLiteral("trellane-demo"),
                          QStringLiteral("org.trellane.Trellane.Demo"));

    auto backend = std::make_unique<SimulatedBackend>();
    SimulatedBackend* simulated = backend.get();
    TfmMain window(std::move(backend));
    // Declared after the window: destroyed first, while the backend it drives still exists.
    DemoControl control(simulated);
    window.show();
    control.move(700, 0); // beside the main window, which sits at the screen's corner
    control.show();
    return app.exec();
}
