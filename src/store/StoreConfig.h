// SPDX-License-Identifier: MIT
#pragma once

#include "StoreLocation.h"

#include <QString>

#include <optional>

// The store's keys in the configuration file (INI, no section needed):
//   store=            the default for --store: a file, or postgresql://user@host:port/db
//   recordOperator=   true/false: whether runs carry the operator's login name
struct StoreConfig {
    QString store;              // empty: the default SQLite file
    bool recordOperator = true; // a personal store names its user; the service passes false

    // ~/.config/trellane/trellane.conf for a user.
    static QString defaultFile();
    // A missing file gives the defaults.
    static StoreConfig load(const QString& file, bool recordOperatorByDefault = true);
    // The store a program was told to use (--store), else this configuration's, else the
    // default file; nothing, with the reason in *error, when the text is not a store.
    std::optional<StoreLocation> location(const QString& chosen, QString* error) const;
};
