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

private:
    static QString globalOptions();
    static QString exitCodes();
};
