// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QString>

// --help, in the user's language.
class HelpText {
    Q_DECLARE_TR_FUNCTIONS(HelpText)
public:
    static QString general();
    // The help of one command; the general help for an unknown one.
    static QString command(const QString& name);
    static QString version();
    // The line after a usage error.
    static QString hint(const QString& command);

    // Lines longer than width broken between words; a continuation starts under the text it
    // continues (the description column of an option, or the line's own indentation).
    static QString wrap(const QString& text, int width = 79);

private:
    // The options every command shares, those that apply to command (all when empty).
    static QString globalOptions(const QString& command);
    static QString exitCodes();
};
