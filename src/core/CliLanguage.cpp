// SPDX-License-Identifier: MIT
#include "CliLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
}

bool CliLanguage::isFrench(const QProcessEnvironment& environment) {
    for (const char* name : kLocaleVariables) {
        const QString value = environment.value(QLatin1String(name));
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("fr"));
    }
    return false;
}

bool CliLanguage::namesLocale(const QProcessEnvironment& environment) {
    for (const char* name : kLocaleVariables) {
        if (!environment.value(QLatin1String(name)).isEmpty())
            return true;
    }
    return false;
}

bool CliLanguage::wantsFrench(const QProcessEnvironment& environment) {
    return namesLocale(environment) ? isFrench(environment) : systemLanguageIsFrench();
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
    return wantsFrench(environment) && installFrench(owner, catalogs);
}
