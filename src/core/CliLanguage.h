// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

class QObject;

// The command-line programs speak French under a French locale and English otherwise. The
// locale for messages is the first of LC_ALL, LC_MESSAGES and LANG that is set, as POSIX reads
// them; where none is, the system's own display language (CliLanguage_win.cpp: Windows keeps
// it in the user's settings, not in the environment; CliLanguage_linux.cpp: none).
class CliLanguage {
public:
    static bool isFrench(const QProcessEnvironment& environment);
    // Whether one of the variables above is set.
    static bool namesLocale(const QProcessEnvironment& environment);
    // The platform's side: whether the user's display language is French.
    static bool systemLanguageIsFrench();
    // The environment's choice where it makes one, the system's otherwise.
    static bool wantsFrench(const QProcessEnvironment& environment);

    // Loads the French catalogs (:/i18n/<catalog>_fr.qm) and installs them for as long as owner
    // lives; false when one cannot be loaded (the others still are).
    static bool installFrench(QObject* owner, const QStringList& catalogs);
    // The same when wantsFrench(); false when not.
    static bool install(QObject* owner, const QProcessEnvironment& environment,
                        const QStringList& catalogs);
};
