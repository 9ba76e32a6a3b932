// SPDX-License-Identifier: MIT
#include "CliLanguage.h"

// The locale is the environment's alone: no variable set means the C locale, English.
bool CliLanguage::systemLanguageIsFrench() {
    return false;
}
