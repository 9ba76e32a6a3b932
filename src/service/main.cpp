// SPDX-License-Identifier: MIT
#include "CliLanguage.h"
#include "HidapiBackend.h"
#include "ServiceConfig.h"
#include "SignalNotifier.h"
#include "StationService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellaned"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLANE_VERSION));
    CliLanguage::install(&app, QProcessEnvironment::systemEnvironment(),
                         {QStringLiteral("trellaned"), QStringLiteral("trellane-store")});

    QString error;
    bool help = false;
    const std::optional<ServiceConfig> config =
        ServiceConfig::load(QCoreApplication::arguments().mid(1), &error, &help);
    if (help) {
        std::fputs(qPrintable(ServiceConfig::helpText()), stdout);
        return 0;
    }
    if (!config) {
        std::fprintf(stderr, "trellaned: %s\n", qPrintable(error));
        return 2;
    }
    HidapiBackend backend;
    StationService service(backend, *config);
    SignalNotifier stop;
    QObject::connect(&stop, &SignalNotifier::received, &app, [] { QCoreApplication::quit(); });
    service.start();
    return QCoreApplication::exec();
}
