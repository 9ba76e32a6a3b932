// SPDX-License-Identifier: MIT
// Input reports into the real window: a producer thread feeds the simulated board's input
// queue at a set rate while the window shows every report on its 256 LEDs. One run per
// process, so each row's peak memory is its own; without --rate/--pattern the program runs
// the whole table by starting itself once per row.
//
// Threads: the producer pushes into the simulated kernel queue; the controller's reader thread
// moves reports into its ring; everything else below (handler probe, paint probe, timers,
// CPU clock) runs on the UI thread.
#include "AppFonts.h"
#include "HidDevice.h"
#include "Journal.h"
#include "JournalTableModel.h"
#include "JournalWindow.h"
#include "ReportImage.h"
#include "SimulatedBackend.h"
#include "frmMain.h"
#include "kwLed.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMap>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when absent.
qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

// Per thread of this process: name, CPU time run and time spent waiting for a CPU (ns).
struct ThreadSched {
    QString name;
    qint64 runNs = 0;
    qint64 waitNs = 0;
};

QMap<QString, ThreadSched> threadSchedStats() {
    QMap<QString, ThreadSched> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> f = sched.readAll().trimmed().split(' ');
        const bool ui = tid.toLongLong() == QCoreApplication::applicationPid();
        out.insert(tid, ThreadSched{ui ? QStringLiteral("(UI thread)")
                                       : QString::fromUtf8(comm.readAll().trimmed()),
                                    f.value(0).toLongLong(), f.value(1).toLongLong()});
    }
    return out;
}

// Time all threads of this process spent ready to run but without a CPU: the machine's load.
qint64 cpuWaitNs(const QMap<QString, ThreadSched>& before,
                 const QMap<QString, ThreadSched>& after) {
    qint64 total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        total += it->waitNs - before.value(it.key()).waitNs;
    return total;
}

void printSchedDelta(const QMap<QString, ThreadSched>& before,
                     const QMap<QString, ThreadSched>& after) {
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const ThreadSched b = before.value(it.key());
        const qint64 run = it->runNs - b.runNs;
        if (run < 1'000'000)
            continue;
        std::fprintf(stderr, "  thread %s %-16s ran %7.1f ms, waited for a CPU %7.1f ms\n",
                     it.key().toLatin1().constData(), it->name.toUtf8().constData(),
                     double(run) / 1e6, double(it->waitNs - b.waitNs) / 1e6);
    }
}

// Puts the process's other unnamed threads (the controller's readers) under SCHED_FIFO: shows
// what the drops at 8,000/s owe to the reader waiting for a CPU. Needs the right to do so.
void readersRealTime() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (tid.toLongLong() == QCoreApplication::applicationPid() ||
            !comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll().trimmed()) != own)
            continue;
        sched_param param{};
        param.sched_priority = 10;
        if (sched_setscheduler(pid_t(tid.toLongLong()), SCHED_FIFO, &param) != 0)
            std::fprintf(stderr, "bench_leds: thread %s: SCHED_FIFO refused: %s\n",
                         tid.toLatin1().constData(), std::strerror(errno));
    }
}

enum class Pattern { Toggle, OneBit, Still };

struct RunConfig {
    int rate = 0; // reports per second; 0: as fast as the pipeline takes them
    Pattern pattern = Pattern::Toggle;
    double seconds = 5.0;
    bool journal = false; // the journal window open and following
};

const char* patternName(Pattern p) {
    switch (p) {
    case Pattern::Toggle:
        return "toggle";
    case Pattern::OneBit:
        return "onebit";
    case Pattern::Still:
        return "none";
    }
    return "?";
}

// Latencies in 10 µs bins up to one second, then one overflow bin; allocated before the run.
class LatencyHistogram {
public:
    LatencyHistogram()
        : m_bins(Bins + 1, 0) {}
    void add(qint64 ns) {
        ns = std::max<qint64>(ns, 0);
        ++m_bins[std::min<std::size_t>(std::size_t(ns / BinNs), Bins)];
        m_max = std::max(m_max, ns);
        ++m_count;
    }
    quint64 count() const { return m_count; }
    // The upper edge of the bin holding the p-th fraction, in ms; exact maximum past 1 s.
    double percentileMs(double p) const {
        if (m_count == 0)
            return -1;
        const auto wanted = quint64(std::max(1.0, p * double(m_count) + 0.5));
        quint64 seen = 0;
        for (std::size_t i = 0; i < Bins; ++i) {
            seen += m_bins[i];
            if (seen >= wanted)
                return double(qint64(i + 1) * BinNs) / 1e6;
        }
        return double(m_max) / 1e6;
    }
    void clear() {
        std::fill(m_bins.begin(), m_bins.end(), 0);
        m_count = 0;
        m_max = 0;
    }

private:
    static constexpr qint64 BinNs = 10'000;
    static constexpr std::size_t Bins = 100'000;
    std::vector<quint32> m_bins;
    quint64 m_count = 0;
    qint64 m_max = 0;
};

// Report payload bytes 32..35 carry the report's sequence number: they change no LED.
constexpr int SeqOffset = 32;
// Arrival times by sequence number modulo the table size; far more than can be in flight
// (kernel queue 64 + our ring 8,192 + the batch being delivered 8,192).
constexpr std::size_t StampSlots = 1 << 16;

struct Shared {
    SimulatedBackend* sim = nullptr;
    QString path;
    RunConfig config;
    std::vector<std::atomic<qint64>> arrival = std::vector<std::atomic<qint64>>(StampSlots);
    std::atomic<quint64> sent{0};
    std::atomic<bool> producerDone{false};
    std::atomic<qint64> producerStartNs{0};
    std::atomic<qint64> producerEndNs{0};
    std::atomic<qint64> midRssKb{-1};
    std::atomic<quint64> skipped{0};      // fell due while the producer was not running
    std::atomic<qint64> longestLateNs{0}; // the producer's worst wake-up delay
};

// The report for sequence number seq: bytes 0..31 by pattern, the sequence number behind.
void composeReport(Pattern pattern, quint32 seq, std::array<quint8, 32>& image,
                   QByteArray& report) {
    switch (pattern) {
    case Pattern::Toggle:
        image.fill((seq % 2 == 0) ? 0xFF : 0x00);
        break;
    case Pattern::OneBit: {
        const quint32 bit = seq % 256;
        image[bit / 8] ^= quint8(1u << (bit % 8));
        break;
    }
    case Pattern::Still:
        break;
    }
    auto* bytes = reinterpret_cast<quint8*>(report.data()); // detaches from the queued copy
    bytes[0] = 0;                                           // report ID
    std::memcpy(bytes + 1, image.data(), image.size());
    std::memcpy(bytes + 1 + SeqOffset, &seq, sizeof seq);
}

// Paced: every millisecond it pushes what the rate owes by then, so 8 per ms at 8,000/s.
// Max: pushes back to back, waiting for room in the kernel-like queue instead of dropping.
void produce(Shared& s) {
    const RunConfig& c = s.config;
    const int waitMs = c.rate == 0 ? 1000 : 0;
    QByteArray report(65, '\0');
    std::array<quint8, 32> image{};
    const auto start = Clock::now();
    const auto length =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.seconds));
    const auto middle = start + length / 2;
    const auto end = start + length;
    s.producerStartNs.store(nowNs());
    quint32 seq = 0;
    quint64 owed = 0; // reports fallen due and sent or skipped
    auto pushOne = [&] {
        composeReport(c.pattern, seq, image, report);
        std::atomic<qint64>& stamp = s.arrival[seq % StampSlots];
        stamp.store(nowNs(), std::memory_order_release);
        if (s.sim->pushInput(s.path, report, waitMs))
            stamp.store(nowNs(), std::memory_order_release); // the moment it sits in the queue
        ++seq;
        s.sent.store(seq, std::memory_order_relaxed);
    };
    auto next = start;
    for (auto now = start; now < end; now = Clock::now()) {
        if (s.midRssKb.load() < 0 && now >= middle)
            s.midRssKb.store(statusKb("VmRSS"));
        if (c.rate == 0) {
            for (int i = 0; i < 256; ++i)
                pushOne();
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const auto due = quint64(elapsed * c.rate);
        // A device sends at its own pace: what fell due while this thread was not running for
        // more than 2 ms is not sent, rather than burst into the queue all at once.
        const quint64 burst = std::max<quint64>(2, quint64(c.rate) / 500);
        if (due > owed + burst) {
            s.skipped.fetch_add(due - burst - owed);
            owed = due - burst;
        }
        for (; owed < due; ++owed)
            pushOne();
        s.longestLateNs.store(
            std::max(s.longestLateNs.load(), qint64(std::chrono::nanoseconds(now - next).count())));
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    s.producerEndNs.store(nowNs());
    s.producerDone.store(true);
}

// Watches the data path and the LED paints on the UI thread. The handler wraps the window's
// own, so every report still goes through HidCtl1DeviceData in order.
class Probe : public QObject {
public:
    Probe(Shared& shared, TfmMain& window)
        : m_shared(shared)
        , m_window(window) {
        m_pending.reserve(StampSlots);
    }

    void attach() {
        HidDevice* dev = m_window.MyHidDev;
        m_original = dev->OnData();
        // One pointer in the capture: the controller copies the handler per report.
        dev->SetOnData([this](HidDevice* d, quint8 id, const quint8* data, quint16 size) {
            onReport(d, id, data, size);
        });
        for (auto* led : m_window.pnlLeds->findChildren<TkwLed*>())
            led->installEventFilter(this);
        m_window.installEventFilter(this);
        if (m_window.windowHandle())
            m_window.windowHandle()->installEventFilter(this);
    }

    void reset() {
        handled = 0;
        changedReports = 0;
        lastHandledNs = 0;
        ledPaints = 0;
        paintFrames = 0;
        updateRequests = 0;
        pendingOverflow = 0;
        handledLatency.clear();
        paintedLatency.clear();
        m_pending.clear();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            ++m_frame;
            ++updateRequests;
        } else if (event->type() == QEvent::Paint && watched != &m_window &&
                   watched != m_window.windowHandle()) {
            onLedPaint();
        }
        return false;
    }

    quint64 handled = 0;
    quint64 changedReports = 0;
    qint64 lastHandledNs = 0;
    quint64 ledPaints = 0;
    quint64 paintFrames = 0;
    quint64 updateRequests = 0;
    quint64 pendingOverflow = 0;
    LatencyHistogram handledLatency;
    LatencyHistogram paintedLatency;

private:
    void onReport(HidDevice* dev, quint8 id, const quint8* data, quint16 size) {
        std::array<quint8, 32> before;
        std::copy_n(m_window.InReport.Data.begin(), before.size(), before.begin());
        m_original(dev, id, data, size);
        const qint64 now = nowNs();
        ++handled;
        lastHandledNs = now;
        if (size < SeqOffset + 4)
            return;
        quint32 seq = 0;
        std::memcpy(&seq, data + SeqOffset, sizeof seq);
        handledLatency.add(now - arrivalOf(seq));
        if (std::equal(before.begin(), before.end(), m_window.InReport.Data.begin()))
            return;
        ++changedReports;
        if (m_pending.size() < StampSlots)
            m_pending.push_back(seq);
        else
            ++pendingOverflow;
    }

    // The first LED paint after a report changed LEDs shows it: every report applied since
    // the previous paint gets its latency here.
    void onLedPaint() {
        ++ledPaints;
        if (m_countedFrame != m_frame) {
            m_countedFrame = m_frame;
            ++paintFrames;
        }
        if (m_pending.empty())
            return;
        const qint64 now = nowNs();
        for (quint32 seq : m_pending)
            paintedLatency.add(now - arrivalOf(seq));
        m_pending.clear();
    }

    qint64 arrivalOf(quint32 seq) const {
        return m_shared.arrival[seq % StampSlots].load(std::memory_order_acquire);
    }

    Shared& m_shared;
    TfmMain& m_window;
    HidDataEvent m_original;
    std::vector<quint32> m_pending;
    quint64 m_frame = 1;
    quint64 m_countedFrame = 0;
};

void waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QString rateName(int rate) {
    return rate == 0 ? QStringLiteral("max") : QString::number(rate);
}

QString ms(double v) {
    return v < 0 ? QStringLiteral("–") : QString::number(v, 'f', 2);
}

void printHeader() {
    std::printf("| rate/s | pattern | sent | handled/s | kernel-queue drops | ring drops | "
                "UI thread CPU | handled p50 / p99 ms | painted p50 / p99 ms | LED frames/s | "
                "longest UI gap ms (wall / CPU) | VmHWM MB | RSS mid → end MB | waited for a CPU "
                "ms/s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
}

int runOne(const RunConfig& config) {
    AppFonts::Register();
    auto backend = std::make_unique<SimulatedBackend>();
    Shared shared;
    shared.sim = backend.get();
    shared.config = config;
    const SimulatedBackend::Device board = SimulatedBackend::board();
    shared.path = board.path;
    backend->plug(board);
    TfmMain window(std::move(backend));
    window.show();
    waitUntil([&] { return window.InterfaceDetected && window.MyHidDev && window.isVisible(); },
              10'000);
    if (!window.InterfaceDetected || !window.MyHidDev) {
        std::fprintf(stderr, "bench_leds: the board was not bound\n");
        return 1;
    }
    if (qEnvironmentVariableIsSet("BENCH_LEDS_READER_FIFO"))
        readersRealTime();
    if (config.journal) {
        window.ActJournal->trigger();
        waitUntil([&] { return window.journalWindow()->isVisible(); }, 10'000);
    }
    Probe probe(shared, window);
    probe.attach();
    waitUntil([] { return false; }, 300); // first paints and exposure settle
    probe.reset();

    // Longest stretch the UI thread went without running a 5 ms timer, in wall time (what the
    // user sees, scheduling included) and in the thread's own CPU time (our work alone).
    qint64 lastTick = nowNs();
    qint64 lastTickCpu = threadCpuNs();
    qint64 longestGap = 0;
    qint64 longestBusy = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 t = nowNs();
        const qint64 cpu = threadCpuNs();
        longestGap = std::max(longestGap, t - lastTick);
        longestBusy = std::max(longestBusy, cpu - lastTickCpu);
        lastTick = t;
        lastTickCpu = cpu;
    });

    HidDevice* dev = window.MyHidDev;
    auto accounted = [&] {
        return probe.handled + dev->DroppedReports() + shared.sim->inputDropped(shared.path);
    };
    const auto sched0 = threadSchedStats();
    const qint64 cpu0 = threadCpuNs();
    const qint64 wall0 = nowNs();
    lastTick = wall0;
    lastTickCpu = cpu0;
    ticker.start(5);
    std::thread producer([&] {
        pthread_setname_np(pthread_self(), "producer");
        produce(shared);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!shared.producerDone.load())
            return;
        const bool drained = accounted() >= shared.sent.load();
        if (drained || nowNs() - shared.producerEndNs.load() > 5'000'000'000)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    const qint64 cpu1 = threadCpuNs();
    const qint64 wall1 = nowNs();
    const auto sched1 = threadSchedStats();
    ticker.stop();
    poll.stop();
    producer.join();
    waitUntil([] { return false; }, 100); // the last frame paints
    const qint64 rssEnd = statusKb("VmRSS");
    const qint64 hwm = statusKb("VmHWM");

    const quint64 sent = shared.sent.load();
    const qint64 start = shared.producerStartNs.load();
    const double handledSpan = double(std::max<qint64>(probe.lastHandledNs - start, 1)) / 1e9;
    const double wallSpan = double(wall1 - wall0) / 1e9;
    const double cpuShare = 100.0 * double(cpu1 - cpu0) / double(wall1 - wall0);
    const double frameRate = double(probe.paintFrames) / wallSpan;
    auto mb = [](qint64 kb) { return QString::number(double(kb) / 1024.0, 'f', 1); };
    const bool painted = probe.paintedLatency.count() > 0;
    const QString row =
        QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 % | %8 / %9 | %10 / %11 | %12 | %13 "
                       "/ %14 | %15 | %16 → %17 | %18 |")
            .arg(rateName(config.rate),
                 QLatin1String(patternName(config.pattern)) +
                     (config.journal ? QStringLiteral(" + journal") : QString()))
            .arg(sent)
            .arg(QString::number(double(probe.handled) / handledSpan, 'f', 0))
            .arg(shared.sim->inputDropped(shared.path))
            .arg(dev->DroppedReports())
            .arg(QString::number(cpuShare, 'f', 0))
            .arg(ms(probe.handledLatency.percentileMs(0.50)),
                 ms(probe.handledLatency.percentileMs(0.99)),
                 ms(painted ? probe.paintedLatency.percentileMs(0.50) : -1),
                 ms(painted ? probe.paintedLatency.percentileMs(0.99) : -1))
            .arg(QString::number(frameRate, 'f', 0), ms(double(longestGap) / 1e6),
                 ms(double(longestBusy) / 1e6), mb(hwm), mb(shared.midRssKb.load()), mb(rssEnd))
            .arg(QString::number(double(cpuWaitNs(sched0, sched1)) / 1e6 / wallSpan, 'f', 0));
    std::printf("%s\n", row.toUtf8().constData());
    if (accounted() != sent)
        std::printf("<!-- %s/%s: %llu reports unaccounted for -->\n",
                    rateName(config.rate).toLatin1().constData(), patternName(config.pattern),
                    static_cast<unsigned long long>(sent - accounted()));
    if (config.journal) {
        // Every handled report is one event: none may be missing from the journal or its table.
        waitUntil([] { return false; }, 2 * JournalTableModel::kSyncMs);
        const Journal& journal = *window.journal();
        std::printf("<!-- %s/%s + journal: %lld events recorded, %d in the table -->\n",
                    rateName(config.rate).toLatin1().constData(), patternName(config.pattern),
                    static_cast<long long>(journal.size() + journal.dropped()),
                    window.journalWindow()->model()->rowCount());
    }
    if (qEnvironmentVariableIsSet("BENCH_LEDS_VERBOSE"))
        std::fprintf(stderr,
                     "handled %llu, changed %llu, LED paints %llu, frames %llu, update requests "
                     "%llu, paint latencies %llu, span %.2f s\n",
                     static_cast<unsigned long long>(probe.handled),
                     static_cast<unsigned long long>(probe.changedReports),
                     static_cast<unsigned long long>(probe.ledPaints),
                     static_cast<unsigned long long>(probe.paintFrames),
                     static_cast<unsigned long long>(probe.updateRequests),
                     static_cast<unsigned long long>(probe.paintedLatency.count()), wallSpan);
    if (shared.skipped.load() > 0)
        std::printf("<!-- %s/%s: %llu reports not sent, the producer ran up to %.1f ms late "
                    "-->\n",
                    rateName(config.rate).toLatin1().constData(), patternName(config.pattern),
                    static_cast<unsigned long long>(shared.skipped.load()),
                    double(shared.longestLateNs.load()) / 1e6);
    if (qEnvironmentVariableIsSet("BENCH_LEDS_VERBOSE"))
        printSchedDelta(sched0, sched1);
    std::fflush(stdout);
    return 0;
}

// Each row in a fresh process of its own, so peak memory and start-up state are per row.
// The last column of a row: how long the run's threads waited for a CPU, per second.
double rowCpuWait(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("| ")) {
            const QList<QByteArray> cells = line.split('|');
            return cells.value(cells.size() - 2).trimmed().toDouble();
        }
    }
    return 1e9;
}

// With repeats > 1, each row is run that many times and the run least disturbed by the
// machine's other work is kept: the one whose threads waited least for a CPU.
int runTable(const QString& self, double seconds, int repeats) {
    std::printf("Platform %s, %u cores, load average %s, %g s per run, least disturbed of %d\n\n",
                qgetenv("QT_QPA_PLATFORM").constData(), std::thread::hardware_concurrency(),
                loadAverage().toLatin1().constData(), seconds, repeats);
    printHeader();
    int failures = 0;
    for (const char* rate : {"1000", "8000", "max"}) {
        for (const char* pattern : {"toggle", "onebit", "none"}) {
            QByteArray best;
            for (int r = 0; r < repeats; ++r) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(self, {QStringLiteral("--rate"), QLatin1String(rate),
                                   QStringLiteral("--pattern"), QLatin1String(pattern),
                                   QStringLiteral("--seconds"), QString::number(seconds),
                                   QStringLiteral("--no-header")});
                if (!child.waitForFinished(-1) || child.exitCode() != 0) {
                    ++failures;
                    continue;
                }
                const QByteArray out = child.readAllStandardOutput();
                if (best.isEmpty() || rowCpuWait(out) < rowCpuWait(best))
                    best = out;
            }
            std::printf("%s", best.constData());
            std::fflush(stdout);
        }
    }
    std::printf("\nLoad average after: %s\n", loadAverage().toLatin1().constData());
    return failures == 0 ? 0 : 1;
}

void usage() {
    std::fprintf(stderr, "usage: bench_leds [--rate 1000|8000|max] [--pattern toggle|onebit|none]\n"
                         "                  [--seconds S] [--repeat N] [--journal] [--no-header]\n"
                         "Without --rate and --pattern: the full table, one process per run;\n"
                         "with --repeat N, each row keeps the least disturbed of N runs.\n"
                         "--journal: the window's journal open (Ctrl+J) during the run.\n");
}
} // namespace

int main(int argc, char** argv) {
    RunConfig config;
    bool single = false;
    bool header = true;
    int repeats = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (arg == "--rate" && !value.isEmpty()) {
            config.rate = value == "max" ? 0 : value.toInt();
            single = true;
            ++i;
        } else if (arg == "--pattern" && !value.isEmpty()) {
            config.pattern = value == "onebit" ? Pattern::OneBit
                             : value == "none" ? Pattern::Still
                                               : Pattern::Toggle;
            single = true;
            ++i;
        } else if (arg == "--seconds" && !value.isEmpty()) {
            config.seconds = std::max(0.1, value.toDouble());
            ++i;
        } else if (arg == "--repeat" && !value.isEmpty()) {
            repeats = std::max(1, value.toInt());
            ++i;
        } else if (arg == "--journal") {
            config.journal = true;
        } else if (arg == "--no-header") {
            header = false;
        } else {
            usage();
            return 2;
        }
    }
    if (!single) {
        QCoreApplication app(argc, argv);
        return runTable(QCoreApplication::applicationFilePath(), config.seconds, repeats);
    }
    QApplication app(argc, argv);
    if (header)
        printHeader();
    return runOne(config);
}
