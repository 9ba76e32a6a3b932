// SPDX-License-Identifier: MIT
// trellaned's settings as ServiceConfig::load reads them at start: the input is the settings
// file, then, after each zero byte, one argument of the command line. The file lives in memory
// (memfd) and is named with --config before the fuzzed arguments, which may name another.
// Whatever it holds, loading ends with settings in their ranges or an error that names where.
#include "BoardTopicName.h"
#include "FuzzCheck.h"
#include "ServiceConfig.h"

#include <sys/mman.h>
#include <unistd.h>

using FuzzCheck::require;

namespace {
int settingsFile() {
    static const int fd = ::memfd_create("trellaned.conf", 0);
    require(fd >= 0, "memfd_create");
    return fd;
}

void checkConfig(const ServiceConfig& config) {
    require(!config.mqtt.host.isEmpty(), "a host");
    require(config.mqtt.port >= 1 && config.mqtt.port <= 65535, "a port");
    require(config.mqtt.reconnectMinMs <= config.mqtt.reconnectMaxMs, "reconnect waits ordered");
    require(config.mqtt.certFile.isEmpty() == config.mqtt.keyFile.isEmpty(), "cert with key");
    require(config.imageIntervalMs >= 0 && config.openTimeoutMs >= 1, "intervals in range");
    require(config.selfTest.timeoutMs >= 1 && config.selfTest.repeat >= 1, "self-test in range");
    require(!config.prefix.isEmpty() && !config.prefix.contains(QLatin1Char('#')) &&
                !config.prefix.contains(QLatin1Char('+')) && !config.prefix.endsWith('/') &&
                FuzzCheck::plainText(config.prefix),
            "a plain topic prefix");
    for (const QString& board : config.boards)
        require(!board.isEmpty() && BoardTopicName::sanitized(board) == board, "a board's name");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QList<QByteArray> pieces = FuzzCheck::pieces(data, size);
    const QByteArray file = pieces.takeFirst();
    const int fd = settingsFile();
    require(::ftruncate(fd, 0) == 0, "ftruncate");
    require(::pwrite(fd, file.constData(), size_t(file.size()), 0) == file.size(), "pwrite");
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);

    QString error;
    auto request = ServiceConfig::Request::Run;
    const auto config = ServiceConfig::load(QStringList{QStringLiteral("--config"), path} +
                                                FuzzCheck::arguments(pieces),
                                            &error, &request);
    if (config)
        checkConfig(*config);
    else
        require(request != ServiceConfig::Request::Run || !error.isEmpty(), "a refusal says why");
    return 0;
}
