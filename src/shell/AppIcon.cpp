// SPDX-License-Identifier: MIT
#include "AppIcon.h"

#include <QString>

// Gathers eight PNG sizes from the program's resources into one QIcon, from which Qt picks when
// drawing.
QIcon AppIcon::icon() {
    static constexpr int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    QIcon result;
    for (const int size : sizes)
        result.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/trellane.png").arg(size),
                       QSize(size, size));
    return result;
}
