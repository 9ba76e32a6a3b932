// SPDX-License-Identifier: MIT
#include "WindowCommandLine.h"

#include "CliLanguage.h"

#include <QProcessEnvironment>

#include <cstdio>
#include <cstring>

namespace {
// Answers the help and version options on standard output before any window exists. answer() scans
// the arguments, returns nothing if neither option is there, and otherwise builds one text, prints
// it and returns an exit status. It has to run before the program creates its own application
// object, because it makes a temporary one and Qt allows only one at a time.
QString programName(WindowCommandLine::Program program) {
    return program == WindowCommandLine::Program::Demo ? QStringLiteral("trellane-demo")
                                                       : QStringLiteral("trellane");
}
} // namespace

std::optional<int> WindowCommandLine::answer(Program program, int argc, char** argv) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (!help && !version)
        return std::nullopt;
    // No window, so no display: a core application is enough for the translations.
    QCoreApplication app(argc, argv);
    CliLanguage::install(&app, QProcessEnvironment::systemEnvironment(),
                         {QStringLiteral("trellane-window")});
    // Help wins when both options are given. The added newline belongs to the version branch
    // alone, since the help text already ends with one.
    const QString text = help ? helpText(program) : versionText(program) + QLatin1Char('\n');
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // Flushed here so that a failed output, such as a full disk, gives status 1 instead of passing
    // unnoticed.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

QString WindowCommandLine::helpText(Program program) {
    const QString what =
        program == Program::Demo
            ? tr("The Trellane window over a simulated board, with a second window that plugs\n"
                 "devices in and out and injects faults: every state of the window without a\n"
                 "board.\n")
            : tr("The bench window of the Veltrac USB 256-channel board: a button per command\n"
                 "channel, an LED per acknowledgment channel, the self-test, the journal and\n"
                 "the history. It speaks French.\n");
    // %1 is filled before the rest is appended, so a percent sign in a translated description is
    // never taken for a placeholder.
    return tr("Usage: %1 [OPTION]\n").arg(programName(program)) + what +
           tr("\n"
              "Options:\n"
              "  -h, --help  show this help\n"
              "  --version   show the version\n"
              "\n"
              "Qt's own options (-platform NAME, -style NAME, ...) are passed to Qt.\n");
}

QString WindowCommandLine::versionText(Program program) {
    return QStringLiteral("%1 %2").arg(programName(program), QLatin1String(TRELLANE_VERSION));
}
