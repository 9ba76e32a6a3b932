// SPDX-License-Identifier: MIT
#include "CliLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

bool CliLanguage::isFrench(const QProcessEnvironment& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment.value(QLatin1String(name));
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("fr"));
    }
    return false;
}

bool CliLanguage::installFrench(QObject* owner, const QStringList& catalogs) {
    bool all = true;
    for (const QString& catalog : catalogs) {
        // A translator takes itself out of the application when it goes.
        auto* translator = new QTranslator(owner);
        if (!translator->load(QStringLiteral(":/i18n/%1_fr.qm").arg(catalog)) ||
            !QCoreApplication::installTranslator(translator)) {
            delete translator;
            all = false;
        }
    }
    return all;
}

bool CliLanguage::install(QObject* owner, const QProcessEnvironment& environment,
                          const QStringList& catalogs) {
    return isFrench(environment) && installFrench(owner, catalogs);
}
