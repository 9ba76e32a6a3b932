// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestResult.h"

#include <QCoreApplication>
#include <QString>

// The words of the text output in the user's language. The machine-readable forms (JSON, CSV,
// reports) keep their fixed English names and the decimal point.
class CliWording {
    Q_DECLARE_TR_FUNCTIONS(CliWording)
public:
    static QString status(ChannelStatus status);            // "stuck-low"
    static QString diagnosis(const ChannelResult& channel); // "coupled with 40, 41"
    static QString verdict(bool pass);                      // "pass"
    static QString end(SelfTestResult::End end);            // "stopped"
    // With the decimal separator of the user's language.
    static QString decimal(double value, int decimals = 3, int width = 0);
};
