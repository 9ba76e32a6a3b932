// SPDX-License-Identifier: MIT
// The station window's "Tester tout" on one simulated board, then on four, in the same run and
// with the same sequence, alternating: the wall time of each round, four against one, and the
// UI thread's processor time over that wall time (from /proc/self/task/<tid>/stat). Each board
// answers after --ack-delay-ms, as a board on USB does. Prints one markdown table row per round.
#include "BackgroundStore.h"
#include "BoardBinding.h"
#include "SimulatedBackend.h"
#include "StationWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
// utime + stime of one thread, in seconds.
double threadCpuSeconds(pid_t tid) {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces: the fields start after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Fields 14 and 15 of the line, 12 and 13 after the name.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

bool anyTesting(const StationWindow& station) {
    for (int row = 0; row < station.rowCount(); ++row) {
        if (station.isTesting(row))
            return true;
    }
    return false;
}

bool waitUsable(StationWindow& station, int rows) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        int usable = 0;
        for (int row = 0; row < station.rowCount(); ++row)
            usable += station.isUsable(row) ? 1 : 0;
        if (station.rowCount() == rows && usable == rows)
            return true;
        QThread::msleep(5);
    }
    return false;
}

struct Round {
    double wallMs = 0;
    double uiPercent = 0;
};

Round testAll(StationWindow& station) {
    const pid_t tid = gettid();
    QElapsedTimer wall;
    const double cpuBefore = threadCpuSeconds(tid);
    wall.start();
    station.testAll();
    while (anyTesting(station))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    const double cpu = threadCpuSeconds(tid) - cpuBefore;
    return {ms, 100.0 * cpu * 1000.0 / ms};
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // The runs go to a store of the benchmark's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of one then four."),
                      QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("repeat"),
                      QStringLiteral("Repeats of the full sequence in each test."),
                      QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("ack-delay-ms"),
                      QStringLiteral("Each board's answer this long after the command (a board "
                                     "on full-speed USB: 1 ms; 0: as fast as the threads go)."),
                      QStringLiteral("ms"), QStringLiteral("1")});
    parser.process(app);
    BoardFaults timing;
    timing.ackDelayMs = parser.value(QStringLiteral("ack-delay-ms")).toInt();
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    SelfTestOptions options;
    options.repeat = parser.value(QStringLiteral("repeat")).toInt();

    SimulatedBackend backend;
    // No board bound in a main window: every board is tested on a lane of its own.
    BoardBinding unbound(backend);
    BackgroundStore store;
    StationWindow station(
        backend, unbound, store, [options] { return options; }, [] { return QString(); });
    station.show();

    std::printf("| round | boards | wall ms | four / one | UI thread %% | load |\n");
    std::printf("|---|---|---|---|---|---|\n");
    QStringList plugged;
    for (int round = 1; round <= rounds; ++round) {
        double oneMs = 0;
        for (int boards : {1, 4}) {
            // Plugging a path again would be a new board: only what changes is plugged.
            for (int n = 1; n <= 4; ++n) {
                const QString path = QStringLiteral("sim:bench%1").arg(n);
                const bool present = std::any_of(plugged.begin(), plugged.end(),
                                                 [&path](const QString& p) { return p == path; });
                if (n <= boards && !present) {
                    backend.plug(SimulatedBackend::board(path));
                    backend.setBoardFaults(path, timing);
                    plugged.append(path);
                } else if (n > boards && present) {
                    backend.unplug(path);
                    plugged.removeAll(path);
                }
            }
            if (!waitUsable(station, boards)) {
                std::fprintf(stderr, "the boards did not become ready\n");
                return 1;
            }
            const Round result = testAll(station);
            if (boards == 1)
                oneMs = result.wallMs;
            std::printf("| %d | %d | %.1f | %s | %.1f | %s |\n", round, boards, result.wallMs,
                        boards == 1 ? ""
                                    : qPrintable(QString::number(result.wallMs / oneMs, 'f', 2)),
                        result.uiPercent, qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    }
    return 0;
}
