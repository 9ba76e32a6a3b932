// SPDX-License-Identifier: MIT
#include "CliApplication.h"
#include "CliLanguage.h"
#include "CliOutput.h"
#include "ConsoleOutput.h"
#include "SignalNotifier.h"
#include "SystemHidBackend.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {
// What the libraries say (Qt's SQL drivers, the device layer) reaches the user as every other
// diagnostic does: each line after the program's name.
void prefixedMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    for (const QString& line : message.split(QLatin1Char('\n')))
        std::fprintf(stderr, "trellane-cli: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(prefixedMessage);
    // A closed pipe is seen as a failed write, so the board still gets its image back.
    SignalNotifier::ignoreBrokenPipe();
    ConsoleOutput::useUtf8();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLANE_VERSION));
    CliLanguage::install(&app, QProcessEnvironment::systemEnvironment(),
                         {QStringLiteral("trellane-cli"), QStringLiteral("trellane-store")});

    QFile out, err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    CliOutput output(out, err, ::isatty(STDERR_FILENO) == 1);
    // The system backend decodes device strings with the process locale: after the application.
    const std::unique_ptr<HidBackend> backend = createSystemHidBackend();
    CliApplication cli(*backend, output);
    SignalNotifier interruptions;
    QObject::connect(&interruptions, &SignalNotifier::received, &cli, &CliApplication::interrupt);
    return cli.run(QCoreApplication::arguments().mid(1));
}
