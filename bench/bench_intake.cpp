// SPDX-License-Identifier: MIT
// Reports taken from a real kernel: the virtual board floods its hidraw node as fast as it can
// for a fixed count, read once by a bare poll+read loop and once by the real window over the
// system's HID backend, runs alternating. Counts what reaches the window's data handler against
// what the bare loop takes, and the kernel-queue drops seen as gaps in the flood's numbers.
// Runs inside the test virtual machine (uhid), offscreen:
//   tools/vm/run-in-vm.sh -- build/bin/bench_intake --board build/bin/trellane-virtual-board
//   bench_intake --board PATH [--count N] [--rate PER_SECOND] [--runs R] [--hidden]
//                [--reader-fifo PRIORITY]
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "HidapiBackend.h"
#include "frmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int PayloadBytes = 64;
constexpr int NumberOffset = 32; // the flood's number, little-endian, in payload bytes 32-35
constexpr quint8 EndByte = 0xA5;
constexpr int AppearMs = 20000;
// The board ends with a 200 ms pause and its last report (sent three times, a second apart);
// this much silence means all three are lost.
constexpr int SilenceMs = 3000;
constexpr int SettleMs = 2000;
constexpr int TickMs = 10;
const QByteArray BoardHidId = "HID_ID=0003:00001234:00000001";

// What one reader got from one flood.
struct Intake {
    quint64 reports = 0;     // numbered reports taken
    quint64 kernelDrops = 0; // numbers skipped, less what our own ring let go
    quint64 ringDrops = 0;
    quint64 outOfOrder = 0;
    quint64 batches = 0;        // event-loop turns that handled reports (window only)
    double uiCpuMs = -1.0;      // the UI thread's CPU time from the first report to the last
    double readerRunMs = -1.0;  // the window's reader thread, from its start: on a processor
    double readerWaitMs = -1.0; // and ready to run but waiting for one
    bool sawEnd = false;
    qint64 firstNs = -1;
    qint64 lastNs = -1;
    double perSecond() const {
        return lastNs > firstNs ? double(reports) * 1e9 / double(lastNs - firstNs) : 0.0;
    }
};

// Follows the numbers of the reports one reader takes.
// Its clock is the coarse one (a tick, 4 ms at most): the precise clock is a trapped device
// access in the emulated machine, and one per report would load the loop being measured.
class SequenceCheck {
public:
    void take(const quint8* payload, std::size_t size, Intake& intake) {
        if (size >= std::size_t(PayloadBytes) &&
            std::all_of(payload, payload + PayloadBytes, [](quint8 b) { return b == EndByte; })) {
            intake.sawEnd = true;
            return;
        }
        if (size < std::size_t(NumberOffset + 4))
            return;
        const quint32 number =
            quint32(payload[NumberOffset]) | quint32(payload[NumberOffset + 1]) << 8 |
            quint32(payload[NumberOffset + 2]) << 16 | quint32(payload[NumberOffset + 3]) << 24;
        const qint64 now = coarseNowNs();
        if (intake.firstNs < 0)
            intake.firstNs = now;
        intake.lastNs = now;
        ++intake.reports;
        if (m_next && number < *m_next)
            ++intake.outOfOrder;
        else
            intake.kernelDrops += number - m_next.value_or(0);
        m_next = number + 1;
    }

private:
    static qint64 coarseNowNs() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    std::optional<quint32> m_next;
};

class Board {
public:
    Board(const QString& program, quint64 rate)
        : m_program(program)
        , m_rate(rate) {}
    ~Board() { stop(); }

    bool start(quint64 count) {
        m_process.start(m_program, {QStringLiteral("--no-echo"), QStringLiteral("--flood"),
                                    QString::number(m_rate), QStringLiteral("--flood-count"),
                                    QString::number(count)});
        return m_process.waitForStarted(AppearMs);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(AppearMs))
            m_process.kill();
        m_process.waitForFinished(AppearMs);
    }

private:
    QString m_program;
    quint64 m_rate; // reports per second, 0 for as fast as it can
    QProcess m_process;
};

qint64 threadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The board's node once the kernel lists it.
QString boardNode() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < AppearMs) {
        const QDir classDir(QStringLiteral("/sys/class/hidraw"));
        for (const QString& name : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile uevent(classDir.filePath(name + QStringLiteral("/device/uevent")));
            if (uevent.open(QIODevice::ReadOnly) && uevent.readAll().contains(BoardHidId) &&
                QFile::exists(QStringLiteral("/dev/") + name))
                return QStringLiteral("/dev/") + name;
        }
        QThread::msleep(10);
    }
    return {};
}

// The reference: one report per poll and read, nothing else.
std::optional<Intake> bareLoop(const QString& boardProgram, quint64 rate, quint64 count) {
    Board board(boardProgram, rate);
    if (!board.start(count))
        return std::nullopt;
    const QString node = boardNode();
    if (node.isEmpty())
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Intake intake;
    SequenceCheck sequence;
    quint8 buffer[PayloadBytes];
    while (!intake.sawEnd) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, SilenceMs);
        if (polled == 0)
            break;
        if (polled < 0 && errno != EINTR)
            break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            sequence.take(buffer, std::size_t(got), intake);
        else if (got < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    ::close(fd);
    return intake;
}

// Each thread's time on a processor and time ready but waiting for one, from the kernel's
// scheduler statistics (/proc/self/task/*/schedstat).
struct SchedTimes {
    double runMs = 0.0;
    double waitMs = 0.0;
};

std::map<QString, SchedTimes> threadSchedTimes() {
    std::map<QString, SchedTimes> times;
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString& tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(tid + QStringLiteral("/schedstat")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        times[tid] = SchedTimes{fields.value(0).toDouble() / 1e6, fields.value(1).toDouble() / 1e6};
    }
    return times;
}

// What a real-time reader gives, whatever TRELLANE_REALTIME_READER says: the threads started
// since `before`, the bound board's reader, under SCHED_FIFO.
void makeNewThreadsRealTime(const std::map<QString, SchedTimes>& before, int priority) {
    for (const auto& entry : threadSchedTimes()) {
        if (before.count(entry.first) != 0)
            continue;
        sched_param param{};
        param.sched_priority = priority;
        if (sched_setscheduler(entry.first.toInt(), SCHED_FIFO, &param) != 0)
            std::fprintf(stderr, "bench_intake: SCHED_FIFO for thread %s: %s\n",
                         qPrintable(entry.first), std::strerror(errno));
    }
}

// One turn of the event loop: sleeps until something is posted or a timer is due.
void waitForEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The real window: every report counted on its way into HidCtl1DeviceData.
std::optional<Intake> windowLoop(const QString& boardProgram, quint64 rate, quint64 count,
                                 bool shown, int readerFifo) {
    TfmMain window(std::make_unique<HidapiBackend>());
    if (shown)
        window.show();
    // The window's own start-up (first paint, fonts) takes seconds under TCG: let it finish, so
    // the flood meets a window at rest, as a board plugged in later does.
    // The UI thread sleeps between events, as under exec(): a loop that spun here would take
    // the processor the reader needs. The ticker bounds each wait so the loops see the clock.
    QTimer ticker;
    ticker.start(TickMs);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < SettleMs)
        waitForEvents();
    QElapsedTimer clock;
    clock.start();
    Intake intake;
    struct Tap {
        SequenceCheck sequence;
        Intake* intake = nullptr;
        HidDataEvent own;
    } tap;
    tap.intake = &intake;
    HidDevice* counted = nullptr;
    std::map<QString, SchedTimes> threadsBefore; // set just before the board starts
    // Wrapped within the arrival, before any report can be handed over on this thread.
    const HidDeviceEvent arrival = window.HidCtl1->OnArrival;
    window.HidCtl1->OnArrival = [&, arrival](HidDevice* dev) {
        arrival(dev);
        HidDevice* bound = window.MyHidDev;
        if (!bound || bound == counted)
            return;
        counted = bound;
        if (readerFifo > 0)
            makeNewThreadsRealTime(threadsBefore, readerFifo);
        tap.own = bound->OnData();
        // One pointer captured: the device copies its handler for each report, and a larger
        // capture would cost an allocation each time.
        bound->SetOnData([t = &tap](HidDevice* d, quint8 id, const quint8* data, quint16 size) {
            t->sequence.take(data, size, *t->intake);
            t->own(d, id, data, size);
        });
    };
    threadsBefore = threadSchedTimes();
    intake.readerRunMs = 0.0;
    intake.readerWaitMs = 0.0;
    Board board(boardProgram, rate);
    if (!board.start(count))
        return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    while (!counted && waited.elapsed() < AppearMs)
        waitForEvents();
    if (!counted)
        return std::nullopt;
    qint64 lastSeen = clock.elapsed();
    quint64 seen = 0;
    qint64 cpuAtFirst = -1;
    qint64 cpuAtLast = -1;
    while (!intake.sawEnd && clock.elapsed() - lastSeen < SilenceMs) {
        waitForEvents();
        if (intake.reports != seen) {
            if (seen == 0)
                cpuAtFirst = threadCpuNs();
            cpuAtLast = threadCpuNs();
            ++intake.batches;
        }
        if (intake.reports != seen || intake.firstNs < 0) {
            seen = intake.reports;
            lastSeen = clock.elapsed();
        }
    }
    // The threads started for the board are its reader's.
    for (const auto& [tid, times] : threadSchedTimes()) {
        if (threadsBefore.count(tid) == 0) {
            intake.readerRunMs += times.runMs;
            intake.readerWaitMs += times.waitMs;
        }
    }
    if (cpuAtFirst >= 0)
        intake.uiCpuMs = double(cpuAtLast - cpuAtFirst) / 1e6;
    intake.ringDrops = counted->DroppedReports();
    intake.kernelDrops -= std::min(intake.kernelDrops, intake.ringDrops);
    return intake;
}

void printRow(const char* reader, int run, quint64 count, const Intake& intake) {
    const QString batches = intake.batches ? QString::number(intake.batches) : QStringLiteral("–");
    const QString uiCpu =
        intake.uiCpuMs >= 0 ? QString::number(intake.uiCpuMs, 'f', 0) : QStringLiteral("–");
    const auto ms = [](double value) {
        return value >= 0 ? QString::number(value, 'f', 0) : QStringLiteral("–");
    };
    std::printf("| %d | %s | %llu | %llu | %.0f | %llu | %llu | %s | %s | %s / %s | %s |\n", run,
                reader, (unsigned long long)count, (unsigned long long)intake.reports,
                intake.perSecond(), (unsigned long long)intake.kernelDrops,
                (unsigned long long)intake.ringDrops, qPrintable(batches), qPrintable(uiCpu),
                qPrintable(ms(intake.readerRunMs)), qPrintable(ms(intake.readerWaitMs)),
                intake.sawEnd && intake.outOfOrder == 0 ? "yes" : "NO");
    std::fflush(stdout);
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const QString boardProgram = option(QStringLiteral("--board"), {});
    const quint64 count = option(QStringLiteral("--count"), QStringLiteral("20000")).toULongLong();
    const int runs = option(QStringLiteral("--runs"), QStringLiteral("3")).toInt();
    const quint64 rate = option(QStringLiteral("--rate"), QStringLiteral("0")).toULongLong();
    // The window never shown: its LEDs are set but never painted, to tell painting's share.
    const bool hidden = args.contains(QStringLiteral("--hidden"));
    const int readerFifo = option(QStringLiteral("--reader-fifo"), QStringLiteral("0")).toInt();
    if (boardProgram.isEmpty() || count == 0 || runs <= 0 || readerFifo < 0 || readerFifo > 99) {
        std::fprintf(stderr,
                     "usage: bench_intake --board PATH [--count N] [--rate PER_SECOND] [--runs R] "
                     "[--hidden] [--reader-fifo PRIORITY 1-99]\n");
        return 2;
    }
    if (!QFile::exists(QStringLiteral("/dev/uhid"))) {
        std::fprintf(stderr, "bench_intake: no /dev/uhid (run it in the test virtual machine)\n");
        return 77;
    }
    std::printf("Platform %s, %d processors, load average %s, flood of %llu reports at %s\n\n",
                qPrintable(QGuiApplication::platformName()), QThread::idealThreadCount(),
                qPrintable(loadAverage()), (unsigned long long)count,
                rate ? qPrintable(QStringLiteral("%1/s").arg(rate)) : "the board's top rate");
    std::printf("| run | reader | sent | taken | taken/s | kernel-queue drops | ring drops | "
                "UI turns with reports | UI thread CPU ms | reader CPU / waited ms | "
                "in order, end seen |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|\n");
    quint64 bareTotal = 0;
    quint64 windowTotal = 0;
    for (int run = 1; run <= runs; ++run) {
        const std::optional<Intake> bare = bareLoop(boardProgram, rate, count);
        if (!bare) {
            std::fprintf(stderr, "bench_intake: the board did not come up for the bare loop\n");
            return 1;
        }
        printRow("bare poll+read", run, count, *bare);
        const std::optional<Intake> window =
            windowLoop(boardProgram, rate, count, !hidden, readerFifo);
        if (!window) {
            std::fprintf(stderr, "bench_intake: the window did not bind the board\n");
            return 1;
        }
        printRow("window handler", run, count, *window);
        bareTotal += bare->reports;
        windowTotal += window->reports;
    }
    std::printf("\nwindow / bare, all runs: %.3f; load average after %s\n",
                bareTotal ? double(windowTotal) / double(bareTotal) : 0.0,
                qPrintable(loadAverage()));
    return 0;
}
