#include "shell/AppFonts.h"
#include "shell/frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppFonts::Register();
    TfmMain window;
    window.show();
    return app.exec();
}
