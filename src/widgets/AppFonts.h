// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QString>

// The window names Windows fonts; where a metric-compatible face is installed, it is used.
class AppFonts {
public:
    // Registers faces that fontconfig does not find by itself; call once after the
    // application object exists.
    static void Register();
    // A font of the family at a pixel height, so nothing depends on the screen's DPI.
    static QFont Font(const QString& family, int pixelSize, bool bold = false);
};
