// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Help texts for a terminal, shared by the command-line programs.
namespace TextWrap {
// Lines longer than width broken between words; a continuation starts under the text it
// continues (the description column of an option, or the line's own indentation).
QString wrap(const QString& text, int width = 79);
} // namespace TextWrap
