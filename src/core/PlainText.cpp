// SPDX-License-Identifier: MIT
#include "PlainText.h"

QString PlainText::of(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}
