// SPDX-License-Identifier: MIT
#include "AppFonts.h"

#include <QFileInfo>
#include <QFontDatabase>

// Adds font files found at fixed paths to the application's fonts and builds fonts sized in
// pixels. A path that does not exist is skipped, so Register does nothing where those files are
// absent.
void AppFonts::Register() {
    // Wine's Tahoma lives outside fontconfig's folders.
    static const char* const wineFonts[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                            "/usr/share/wine/fonts/tahomabd.ttf"};
    for (const char* path : wineFonts) {
        if (QFileInfo::exists(QLatin1String(path)))
            QFontDatabase::addApplicationFont(QLatin1String(path));
    }
}

// The style hint guides Qt's substitute when the family is missing: fixed-width for names
// containing Courier, sans serif otherwise.
QFont AppFonts::Font(const QString& family, int pixelSize, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(family.contains(QLatin1String("Courier")) ? QFont::TypeWriter
                                                                : QFont::SansSerif);
    return font;
}
