// SPDX-License-Identifier: MIT
#include "CliLanguage.h"

#include <windows.h>

// A French Windows sets no LANG: its display language is the user's setting.
bool CliLanguage::systemLanguageIsFrench() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_FRENCH;
}
