// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace PlainText {
// Device text is outside input: control and formatting characters (escape sequences,
// bidirectional overrides) would act on a terminal or a log, so they become U+FFFD.
QString of(const QString& text);
} // namespace PlainText
