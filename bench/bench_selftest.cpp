// SPDX-License-Identifier: MIT
// The self-test's duration on the simulated board against its floor, measured in the same run:
// steps x the board's echo round trip (from the write until the acknowledgment reaches the
// thread that sends the next image), for a good board and a faulty one (17 and 200 stuck low,
// 99 stuck high, 41 following 40), each with the full and the short sequence. Prints one
// markdown table row per run.
#include "BoardOpener.h"
#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "SelfTest.h"
#include "SelfTestReport.h"
#include "SimulatedBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {
// Times complete self-tests on an in-process board and sets each against the number of steps times
// the mean echo. One session on one simulated board serves the whole program, and the echo
// measurement and the self-test take turns on it. Each table row comes from an echo series, a
// self-test and a second echo series, in that order, with the board's faults present only during
// the self-test. Waiting happens in local event loops, which end when the session's or the
// self-test's signals have brought the awaited result.
struct RoundTrips {
    double meanMs = 0;
    double medianMs = 0;
    double stampedMedianMs = 0; // write to arrival on the reader thread
};

// Works on its own copy, so the caller's samples keep their order. An even count averages the two
// middle values: 1, 2, 3, 10 gives 2.5. An empty list gives 0.
double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Alternating images, each sent once the previous one came back, as the self-test does.
RoundTrips measureEcho(BoardSession& session, int count) {
    QList<double> delivered;
    QList<double> stamped;
    QEventLoop loop;
    // Shared by both lambdas and overwritten on every send, which is enough because only one image
    // is under way at a time.
    qint64 sentNs = 0;
    Payload image{};
    auto sendNext = [&] {
        // The number of echoes counted so far picks the pattern: 0xAA first, then 0x55.
        // Neighbouring images differ, so a repeated acknowledgment of the previous image cannot
        // pass for the current one.
        image = channelPattern(delivered.size() % 2 ? 0x55 : 0xAA);
        sentNs = BoardSession::nowNs();
        if (!session.send(image))
            loop.exit(1);
    };
    // The handler drives the series: each matching echo is recorded and sends the next image.
    // Anything else is ignored and the wait goes on, so the board must echo images unchanged while
    // this runs.
    const auto connection = QObject::connect(
        &session, &BoardSession::acknowledged, &loop, [&](const Payload& ack, qint64 atNs) {
            if (!sameChannels(ack, image))
                return;
            // The clock is read again here, so this sample includes the way from the reader to
            // this handler; the stamped sample below stops at arrival.
            delivered.append(double(BoardSession::nowNs() - sentNs) / 1e6);
            stamped.append(double(atNs - sentNs) / 1e6);
            if (delivered.size() == count)
                loop.exit(0);
            else
                sendNext();
        });
    sendNext();
    loop.exec();
    // The handler refers to local variables, so it is detached before they go out of scope.
    QObject::disconnect(connection);
    RoundTrips trips;
    if (!delivered.isEmpty()) {
        double sum = 0;
        for (double ms : delivered)
            sum += ms;
        trips.meanMs = sum / double(delivered.size());
        trips.medianMs = median(delivered);
        trips.stampedMedianMs = median(stamped);
    }
    return trips;
}

// Takes the first field, the one-minute average: "0.52 0.58 0.59 1/389 1234" gives "0.52". A
// question mark keeps the table row whole where the file cannot be opened.
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Self-test duration on the simulated board against its floor."));
    parser.addHelpOption();
    const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                          QStringLiteral("Self-test repeats per run (3)."),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs (5)."),
                                        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption pingsOption(
        QStringLiteral("pings"),
        QStringLiteral("Echo round trips measured around each run (1000)."), QStringLiteral("N"),
        QStringLiteral("1000"));
    parser.addOptions({repeatOption, runsOption, pingsOption});
    parser.process(app);
    // Text that is not a number converts to 0, so it ends up at the lower bound and not at the
    // default: "--repeat x" runs with 1, not 3.
    const int repeat = std::max(parser.value(repeatOption).toInt(), 1);
    const int runs = std::max(parser.value(runsOption).toInt(), 1);
    const int pings = std::max(parser.value(pingsOption).toInt(), 10);

    const QString path = QStringLiteral("sim:board");
    SimulatedBackend sim;
    sim.plug(SimulatedBackend::board(path));
    BoardSession session(sim);
    if (!session.open(QString())) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(BoardOpener::failureMessage(session, sim, QString())));
        return 1;
    }
    BoardSessionPort port(session);
    QTextStream out(stdout);
    out << "| board | sequence | run | load | steps | echo mean (median) ms | reader-side echo "
           "median ms | floor ms | self-test ms | ratio | latency min / median / p99 / max ms | "
           "diagnosis |\n"
        << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    BoardFaults faulty;
    faulty.stuckLow = {17, 200};
    faulty.stuckHigh = {99};
    faulty.couples = {{40, 41}};
    // The result is dropped, so that first-use costs do not enter the first row's floor.
    measureEcho(session, pings); // warm-up
    for (const bool withFaults : {false, true}) {
        for (const SelfTestSequence sequence : {SelfTestSequence::Full, SelfTestSequence::Short}) {
            // Two boards, two sequences and the default 5 runs make 20 rows.
            for (int run = 1; run <= runs; ++run) {
                const QString load = loadAverage();
                // The echo is measured on a sound board: a faulty one never echoes the image.
                const RoundTrips before = measureEcho(session, pings);

                SelfTestOptions options;
                options.repeat = repeat;
                options.sequence = sequence;
                SelfTest test(port, options);
                SelfTestResult result;
                QEventLoop loop;
                QObject::connect(&test, &SelfTest::finished, &loop, [&](const SelfTestResult& r) {
                    result = r;
                    loop.quit();
                });
                // The faults go in only after the first echo series and before the clock starts,
                // so setting them is not timed.
                sim.setBoardFaults(path, withFaults ? faulty : BoardFaults{});
                QElapsedTimer clock;
                clock.start();
                test.start();
                // The test may finish inside start(). Its quit() would then come before exec() and
                // have no effect, and the loop would wait for a signal already sent.
                if (test.isRunning())
                    loop.exec();
                const double durationMs = double(clock.nsecsElapsed()) / 1e6;
                // Must come before the second echo series, which waits for exact echoes.
                sim.setBoardFaults(path, {});

                const RoundTrips after = measureEcho(session, pings);
                // Averaging the series on either side of the test evens out a steady drift in
                // machine load. The floor needs the mean, not the median, because steps times mean
                // is a total time: 1000 steps at 0.050 ms give 50.0 ms, and a test of 60.0 ms then
                // has a ratio of 1.20.
                const double echoMeanMs = (before.meanMs + after.meanMs) / 2;
                const double floorMs = result.steps * echoMeanMs;
                QStringList faults;
                for (const ChannelResult& channel : result.channels) {
                    if (channel.status != ChannelStatus::Ok)
                        faults << QString::number(channel.channel) + QLatin1Char(' ') +
                                      SelfTestReport::diagnosis(channel);
                }
                const LatencyStats& l = result.latency;
                // The first arg() fills %1 and %2 together; each later one fills the lowest number
                // left, so the calls must stay in column order.
                out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 (%7) | %8 | %9 | %10 | %11 "
                                      "| %12 / %13 / %14 / %15 | %16 |\n")
                           .arg(withFaults ? QStringLiteral("faulty") : QStringLiteral("good"),
                                SelfTestReport::sequenceName(sequence))
                           .arg(run)
                           .arg(load)
                           .arg(result.steps)
                           .arg(echoMeanMs, 0, 'f', 3)
                           .arg((before.medianMs + after.medianMs) / 2, 0, 'f', 3)
                           .arg((before.stampedMedianMs + after.stampedMedianMs) / 2, 0, 'f', 3)
                           .arg(floorMs, 0, 'f', 1)
                           .arg(durationMs, 0, 'f', 1)
                           .arg(durationMs / floorMs, 0, 'f', 2)
                           .arg(l.minMs, 0, 'f', 3)
                           .arg(l.medianMs, 0, 'f', 3)
                           .arg(l.p99Ms, 0, 'f', 3)
                           .arg(l.maxMs, 0, 'f', 3)
                           .arg(faults.isEmpty() ? QStringLiteral("all ok")
                                                 : faults.join(QStringLiteral("; ")));
                // Shows each row as soon as it is measured, even when the output goes to a pipe or
                // file.
                out.flush();
            }
        }
    }
    // The diagnosis is only printed: channels found faulty do not change the exit status.
    return 0;
}
