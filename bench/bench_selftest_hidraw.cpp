// SPDX-License-Identifier: MIT
// The channel self-test's duration over hidraw against its floor: the number of steps times the
// board's echo round trip (from the write until the acknowledgment reaches the thread that sends
// the next image), measured before and after each run on the same board. Meant for the test
// virtual machine against trellane-virtual-board (bench/selftest-vm.sh); bench_selftest is the
// same measure on the simulated board. Prints Markdown table rows for bench/log.md.

#include "BoardOpener.h"
#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "HidapiBackend.h"
#include "SelfTest.h"
#include "SelfTestReport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Measures self-tests on a real device node and relates each to the echo time of the same board.
// For every row, main takes an echo series, runs one self-test and takes a second series, all over
// a single open session, then pools both series for the statistics. The echo series gives no
// result unless every round trip was answered, and main stops at that point, since a floor from
// partial data would mislead. A self-test that ends early still gets its row but turns the exit
// status to 1.
struct Stats {
    int samples = 0;
    double meanMs = 0, minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
};

// Sorts its own copy and reads the percentiles by nearest rank, so each is a sample that really
// occurred. An empty list leaves all figures at 0 and must return early, as there is no first or
// last element to read.
Stats statsOf(QList<double> samples) {
    Stats stats;
    stats.samples = int(samples.size());
    if (samples.isEmpty())
        return stats;
    std::sort(samples.begin(), samples.end());
    // Each sample is divided before it is added, so the sum is already the mean.
    for (double ms : samples)
        stats.meanMs += ms / double(samples.size());
    // The rank is rounded up and made zero-based. With 4 samples the median is index ceil(2.0) - 1
    // = 1, the lower middle one, with no averaging. With 20 samples p99 is index ceil(19.8) - 1 =
    // 19, the same as the maximum.
    const auto rank = [&](double fraction) {
        const auto index = qsizetype(std::ceil(fraction * double(samples.size()))) - 1;
        // Clamping keeps the index valid at the edges: a fraction of 0 would otherwise give -1.
        return samples[std::clamp<qsizetype>(index, 0, samples.size() - 1)];
    };
    stats.minMs = samples.first();
    stats.medianMs = rank(0.5);
    stats.p99Ms = rank(0.99);
    stats.maxMs = samples.last();
    return stats;
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes, in one table cell.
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

// Round trips of alternating images, each sent once the previous one came back: the first
// answer counts, right or wrong, so that a faulty board has an echo too.
std::optional<Echoes> echoRoundTrips(BoardSession& session, int count, int timeoutMs) {
    Echoes echoes;
    Payload expected{};
    // Doubles as a flag: nonzero while an answer is awaited, 0 once one has been counted.
    qint64 sentNs = 0;
    QEventLoop loop;
    const auto connection = QObject::connect(
        &session, &BoardSession::acknowledged, &loop, [&](const Payload& payload, qint64 atNs) {
            Q_UNUSED(payload);
            // Drops a second answer to the same image, as the flag is already 0, and an
            // acknowledgment stamped before the current write, which would give a negative time.
            if (sentNs != 0 && atNs >= sentNs) {
                echoes.stampedMs.append(double(atNs - sentNs) / 1e6);
                echoes.handledMs.append(double(BoardSession::nowNs() - sentNs) / 1e6);
                sentNs = 0;
                loop.quit();
            }
        });
    for (int i = 0; i < count; ++i) {
        expected = channelPattern(i % 2 == 0 ? 0x55 : 0xAA);
        // Set before send(), so the time spent in the call counts and an answer is accepted
        // however soon it comes.
        sentNs = BoardSession::nowNs();
        if (!session.send(expected))
            break;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop ends the same way for an answer and for the timer; only the flag tells them
        // apart.
        if (sentNs != 0)
            break; // no answer in time
    }
    QObject::disconnect(connection);
    // A series cut short by a refused send or a missing answer is discarded whole: 299 of 300
    // echoes give no result.
    if (echoes.handledMs.size() != count)
        return std::nullopt;
    return echoes;
}

struct Run {
    double durationMs = 0;
    int steps = 0;
    SelfTestResult result;
};

// Builds a new port and test for each run on the caller's session. The repeat count stays at the
// default of SelfTestOptions; only the timeout and the sequence are set.
Run runSelfTest(BoardSession& session, int timeoutMs, SelfTestSequence sequence) {
    BoardSessionPort port(session);
    SelfTestOptions options;
    options.timeoutMs = timeoutMs;
    options.sequence = sequence;
    SelfTest test(port, options);
    Run run;
    QEventLoop loop;
    QObject::connect(&test, &SelfTest::finished, &loop, [&](const SelfTestResult& result) {
        // Copied, because the caller reads the result after the test object is gone.
        run.result = result;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    test.start();
    // Skips the loop if the test ended within start(), since no further signal would come to end
    // it.
    if (test.isRunning())
        loop.exec();
    run.durationMs = double(clock.nsecsElapsed()) / 1e6;
    run.steps = run.result.steps;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Self-test duration over hidraw against steps x echo round trip."));
    parser.addHelpOption();
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("board selector (path, serial:S, port:P)"),
                                    QStringLiteral("selector"));
    const QCommandLineOption pings(QStringLiteral("pings"),
                                   QStringLiteral("echo round trips before and after each run "
                                                  "(default 300)"),
                                   QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("self-tests (default 3)"),
                                  QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption timeout(QStringLiteral("timeout-ms"),
                                     QStringLiteral("per-step timeout (default 100)"),
                                     QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption label(QStringLiteral("label"),
                                   QStringLiteral("first column of each row (default hidraw)"),
                                   QStringLiteral("text"), QStringLiteral("hidraw"));
    parser.addOptions({device, pings, runs, timeout, label});
    parser.process(app);

    // Declared before the session that is built on it, so it is destroyed after it.
    HidapiBackend backend;
    BoardSession session(backend);
    if (!session.open(parser.value(device))) {
        std::fprintf(
            stderr, "bench_selftest_hidraw: %s\n",
            qPrintable(BoardOpener::failureMessage(session, backend, parser.value(device))));
        // Status 3 is kept for a board that could not be opened; 1 means that it stopped answering
        // or that a self-test did not complete.
        return 3;
    }
    // At least 10 echoes per series, also when the option is not a number.
    const int pingCount = std::max(parser.value(pings).toInt(), 10);
    const int timeoutMs = parser.value(timeout).toInt();
    std::printf("| board | sequence | load before | steps | echo mean (median) ms | reader-side "
                "echo median ms | floor ms | self-test ms | ratio | self-test latency min / "
                "median / p99 / max ms | echo p99 / max ms | result | load after |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    (void)echoRoundTrips(session, pingCount, 5000); // warm-up
    int status = 0;
    // Each pass gives two rows, full then short, so the default of 3 prints 6.
    for (int r = 0; r < parser.value(runs).toInt(); ++r) {
        for (const SelfTestSequence sequence : {SelfTestSequence::Full, SelfTestSequence::Short}) {
            const QString loadBefore = loadAverage();
            // Echoes may take up to 5 s, far more than the self-test's default 100 ms per step, so
            // a slow answer shows up in the maximum and does not end the benchmark.
            const auto before = echoRoundTrips(session, pingCount, 5000);
            const Run run = runSelfTest(session, timeoutMs, sequence);
            const auto after = echoRoundTrips(session, pingCount, 5000);
            // Checked once after the run: if either series failed, this row is not printed, while
            // earlier rows are already out.
            if (!before || !after) {
                std::fprintf(stderr, "bench_selftest_hidraw: the board stopped answering\n");
                return 1;
            }
            // Both series are joined before the statistics, so with 300 pings the percentiles
            // cover 600 samples, not an average of two percentiles.
            const Stats echo = statsOf(before->handledMs + after->handledMs);
            const Stats stamped = statsOf(before->stampedMs + after->stampedMs);
            // The mean of the handled times is used because the self-test, too, sends its next
            // image only once the acknowledgment has been handed over. 2000 steps at 0.250 ms give
            // a floor of 500.0 ms.
            const double floorMs = run.steps * echo.meanMs;
            const LatencyStats& latency = run.result.latency;
            QStringList faults;
            for (const ChannelResult& channel : run.result.channels) {
                if (channel.status != ChannelStatus::Ok)
                    faults << QString::number(channel.channel) + QLatin1Char(' ') +
                                  SelfTestReport::diagnosis(channel);
            }
            std::printf("| %s | %s | %s | %d | %.3f (%.3f) | %.3f | %.1f | %.1f | %.2f | %.3f / "
                        "%.3f / %.3f / %.3f | %.3f / %.3f | %s | %s |\n",
                        qPrintable(parser.value(label)),
                        qPrintable(SelfTestReport::sequenceName(sequence)), qPrintable(loadBefore),
                        run.steps, echo.meanMs, echo.medianMs, stamped.medianMs, floorMs,
                        run.durationMs, run.durationMs / floorMs, latency.minMs, latency.medianMs,
                        latency.p99Ms, latency.maxMs, echo.p99Ms, echo.maxMs,
                        qPrintable(faults.isEmpty() ? QStringLiteral("all ok")
                                                    : faults.join(QStringLiteral("; "))),
                        qPrintable(loadAverage()));
            std::fflush(stdout);
            // The remaining runs still take place, and a later complete run does not reset the
            // status. Faulty channels alone leave it at 0.
            if (run.result.end != SelfTestResult::End::Completed)
                status = 1;
        }
    }
    return status;
}
