// SPDX-License-Identifier: MIT
#include "CliLanguage.h"
#include "HidapiBackend.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "SignalNotifier.h"
#include "StationService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

// Runs the service as a console program: help and version go to standard output and exit with 0,
// an unusable configuration exits with 2, and otherwise the event loop runs until a signal stops
// it.
int main(int argc, char** argv) {
    // Otherwise writing to a closed socket or pipe would end the process instead of returning an
    // error.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellaned"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLANE_VERSION));
    CliLanguage::install(&app, QProcessEnvironment::systemEnvironment(),
                         {QStringLiteral("trellaned"), QStringLiteral("trellane-store")});

    QString error;
    ServiceConfig::Request request = ServiceConfig::Request::Run;
    const std::optional<ServiceConfig> config =
        ServiceConfig::load(QCoreApplication::arguments().mid(1), &error, &request);
    if (request == ServiceConfig::Request::Help) {
        std::fputs(qPrintable(ServiceConfig::helpText()), stdout);
        return 0;
    }
    if (request == ServiceConfig::Request::Version) {
        std::fputs(qPrintable(ServiceConfig::versionText()), stdout);
        return 0;
    }
    ServiceLog::install();
    if (!config) {
        qCritical("%s", qPrintable(error));
        return 2;
    }
    // Declared before the service, which refers to it, and so destroyed after it.
    HidapiBackend backend;
    StationService service(backend, *config);
    SignalNotifier stop;
    // quit() lets exec() return, so the service's destructor runs and publishes "Offline".
    QObject::connect(&stop, &SignalNotifier::received, &app, [] { QCoreApplication::quit(); });
    service.start();
    return QCoreApplication::exec();
}
