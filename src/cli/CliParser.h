// SPDX-License-Identifier: MIT
#pragma once

#include "CliInvocation.h"

#include <QCoreApplication>
#include <QStringList>

#include <optional>

// Turns the command line into a checked CliInvocation, or a usage error message in the user's
// language. Global options may come before or after the command.
class CliParser {
    Q_DECLARE_TR_FUNCTIONS(CliParser)
public:
    struct Result {
        CliInvocation invocation;
        QString error;   // empty: parsed
        QString command; // the command the error concerns, for the hint to its --help
        bool ok() const { return error.isEmpty(); }
    };

    static QStringList commands();
    // arguments without the program's name.
    static Result parse(const QStringList& arguments);

private:
    static QString findCommand(const QStringList& arguments);
    static bool parseCommand(const QStringList& arguments, Result& result);
    static bool checkCommandValues(const class QCommandLineParser& parser, Result& result);
    static bool checkSeveralBoards(const QCommandLineParser& parser, Result& result);
    static bool checkHistoryValues(const QCommandLineParser& parser, Result& result);
    static bool parseSetImage(const QCommandLineParser& parser, const QStringList& channels,
                              Result& result);
    static QString parserError(const QCommandLineParser& parser);
    static std::optional<int> wholeNumber(const QString& text, int min, int max);
};
