// The channel self-test's duration against its floor: the number of steps times the board's
// echo round trip, both measured in the same run, on the same board. Against the real HID
// backend (in the test virtual machine, against trellane-virtual-board) or the simulated board.
// Prints Markdown table rows for bench/README.md.

#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "HidapiBackend.h"
#include "SelfTest.h"
#include "SimulatedBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

struct Stats {
    int samples = 0;
    double minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
};

Stats statsOf(QList<double> samples) {
    Stats stats;
    stats.samples = int(samples.size());
    if (samples.isEmpty())
        return stats;
    std::sort(samples.begin(), samples.end());
    const auto rank = [&](double fraction) {
        const auto index = qsizetype(std::ceil(fraction * double(samples.size()))) - 1;
        return samples[std::clamp<qsizetype>(index, 0, samples.size() - 1)];
    };
    stats.minMs = samples.first();
    stats.medianMs = rank(0.5);
    stats.p99Ms = rank(0.99);
    stats.maxMs = samples.last();
    return stats;
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Echoes {
    QList<double> stampedMs; // write to the reader thread's arrival stamp
    QList<double> handledMs; // write to the acknowledgment in our hands, as the self-test gets it
};

// Round trips of alternating images, each sent once the previous one came back.
std::optional<Echoes> echoRoundTrips(BoardSession& session, int count, int timeoutMs) {
    Echoes echoes;
    Payload expected{};
    qint64 sentNs = 0;
    QEventLoop loop;
    const auto connection = QObject::connect(
        &session, &BoardSession::acknowledged, &loop, [&](const Payload& payload, qint64 atNs) {
            if (sameChannels(payload, expected) && sentNs != 0) {
                echoes.stampedMs.append(double(atNs - sentNs) / 1e6);
                echoes.handledMs.append(double(BoardSession::nowNs() - sentNs) / 1e6);
                sentNs = 0;
                loop.quit();
            }
        });
    for (int i = 0; i < count; ++i) {
        expected = channelPattern(i % 2 == 0 ? 0x55 : 0xAA);
        sentNs = BoardSession::nowNs();
        if (!session.send(expected))
            break;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (sentNs != 0)
            break; // no answer in time
    }
    QObject::disconnect(connection);
    if (echoes.handledMs.size() != count)
        return std::nullopt;
    return echoes;
}

struct Run {
    double durationMs = 0;
    int steps = 0;
    SelfTestResult result;
};

Run runSelfTest(BoardSession& session, int timeoutMs) {
    BoardSessionPort port(session);
    SelfTestOptions options;
    options.timeoutMs = timeoutMs;
    SelfTest test(port, options);
    Run run;
    run.steps = test.totalSteps();
    QEventLoop loop;
    QObject::connect(&test, &SelfTest::finished, &loop, [&](const SelfTestResult& result) {
        run.result = result;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    test.start();
    if (test.isRunning())
        loop.exec();
    run.durationMs = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Self-test duration against steps x echo round trip, same run."));
    parser.addHelpOption();
    const QCommandLineOption simulated(QStringLiteral("simulated"),
                                       QStringLiteral("use the simulated board"));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("board selector (path, serial:S, port:P)"),
                                    QStringLiteral("selector"));
    const QCommandLineOption echoes(QStringLiteral("echoes"),
                                    QStringLiteral("echo round trips measured (default 300)"),
                                    QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("self-tests, each after its own echoes "
                                                 "(default 3)"),
                                  QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption timeout(QStringLiteral("timeout-ms"),
                                     QStringLiteral("per-step timeout (default 100)"),
                                     QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption label(QStringLiteral("label"),
                                   QStringLiteral("first column of each row (default: the "
                                                  "backend)"),
                                   QStringLiteral("text"));
    parser.addOptions({simulated, device, echoes, runs, timeout, label});
    parser.process(app);

    std::unique_ptr<HidBackend> backend;
    if (parser.isSet(simulated)) {
        auto sim = std::make_unique<SimulatedBackend>();
        sim->plug(SimulatedBackend::board());
        backend = std::move(sim);
    } else {
        backend = std::make_unique<HidapiBackend>();
    }
    BoardSession session(*backend);
    if (!session.open(parser.value(device))) {
        std::fprintf(stderr, "bench_selftest: %s\n", qPrintable(session.failureText()));
        return 3;
    }
    const int timeoutMs = parser.value(timeout).toInt();
    const QString name = parser.isSet(label)       ? parser.value(label)
                         : parser.isSet(simulated) ? QStringLiteral("simulated")
                                                   : QStringLiteral("hidraw");

    std::printf("| board | load before | echo n | echo stamped median ms | echo handled min / "
                "median / p99 / max ms | steps | floor ms | self-test ms | ratio | self-test "
                "latency min / median / p99 / max ms | result | load after "
                "|\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (int r = 0; r < parser.value(runs).toInt(); ++r) {
        const QString loadBefore = loadAverage();
        const auto samples = echoRoundTrips(session, parser.value(echoes).toInt(), 5000);
        if (!samples) {
            std::fprintf(stderr, "bench_selftest: the board stopped answering its echoes\n");
            return 1;
        }
        const Stats stamped = statsOf(samples->stampedMs);
        const Stats echo = statsOf(samples->handledMs);
        const Run run = runSelfTest(session, timeoutMs);
        const LatencyStats& latency = run.result.latency;
        const double floorMs = run.steps * echo.medianMs;
        std::printf("| %s | %s | %d | %.3f | %.3f / %.3f / %.3f / %.3f | %d | %.1f | %.1f | "
                    "%.2f | %.3f / %.3f / %.3f / %.3f | %d/256 ok | %s |\n",
                    qPrintable(name), qPrintable(loadBefore), echo.samples, stamped.medianMs,
                    echo.minMs, echo.medianMs, echo.p99Ms, echo.maxMs, run.steps, floorMs,
                    run.durationMs, run.durationMs / floorMs, latency.minMs, latency.medianMs,
                    latency.p99Ms, latency.maxMs, run.result.passed, qPrintable(loadAverage()));
        std::fflush(stdout);
        if (!run.result.pass())
            status = 1;
    }
    return status;
}
