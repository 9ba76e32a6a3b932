// SPDX-License-Identifier: MIT
// Installed beside the tool the way the tool is, and started through its bin/ link: prints the
// read-me path the main window works out at creation, and fails when no file is there.
#include "SimulatedBackend.h"
#include "frmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TfmMain window(std::make_unique<SimulatedBackend>());
    QTextStream(stdout) << window.ReadmeFile << Qt::endl;
    return QFileInfo::exists(window.ReadmeFile) ? 0 : 1;
}
