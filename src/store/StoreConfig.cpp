// SPDX-License-Identifier: MIT
#include "StoreConfig.h"

#include <QSettings>
#include <QStandardPaths>

// Reads the store's settings from an INI file and turns the chosen or configured text into a
// location.
QString StoreConfig::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/trellane/trellane.conf");
}

StoreConfig StoreConfig::load(const QString& file, bool recordOperatorByDefault) {
    StoreConfig config;
    config.recordOperator = recordOperatorByDefault;
    const QSettings settings(file, QSettings::IniFormat);
    // Trimming makes a value of blanks count as empty, which selects the default file.
    config.store = settings.value(QStringLiteral("store")).toString().trimmed();
    config.recordOperator =
        settings.value(QStringLiteral("recordOperator"), recordOperatorByDefault).toBool();
    return config;
}

// Only an empty choice falls back to the configuration; a wrong one is reported, not replaced.
std::optional<StoreLocation> StoreConfig::location(const QString& chosen, QString* error) const {
    return StoreLocation::parse(chosen.isEmpty() ? store : chosen, error);
}
