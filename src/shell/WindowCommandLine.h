// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

// What a window program answers at the prompt before it makes its window: --help and
// --version, on standard output and without a display, in the environment's language as
// trellane-cli and trellaned answer. Every other argument is left to Qt (-platform, -style...).
class WindowCommandLine {
    Q_DECLARE_TR_FUNCTIONS(WindowCommandLine)
public:
    enum class Program { Tool, Demo };

    // The exit status when the arguments asked for text (already printed); nothing when the
    // window is to be made.
    static std::optional<int> answer(Program program, int argc, char** argv);

    static QString helpText(Program program);
    static QString versionText(Program program);
};
