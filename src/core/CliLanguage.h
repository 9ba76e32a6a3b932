// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

class QObject;

// The command-line programs speak French under a French locale and English otherwise. The
// locale for messages is the first of LC_ALL, LC_MESSAGES and LANG that is set, as POSIX reads
// them.
class CliLanguage {
public:
    static bool isFrench(const QProcessEnvironment& environment);

    // Loads the French catalogs (:/i18n/<catalog>_fr.qm) and installs them for as long as owner
    // lives; false when one cannot be loaded (the others still are).
    static bool installFrench(QObject* owner, const QStringList& catalogs);
    // The same when the environment asks for French; false when it does not.
    static bool install(QObject* owner, const QProcessEnvironment& environment,
                        const QStringList& catalogs);
};
