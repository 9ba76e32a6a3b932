// SPDX-License-Identifier: MIT
// Reports per second from a reader thread into a UI-thread handler, through the simulated
// backend: a flood as fast as the sender can go into an empty handler and into a slow one, and
// a paced stream at a high-speed USB interrupt endpoint's rate (8 reports per millisecond).
//   bench_hid_handoff [reports] [slow-handler-microseconds]
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "HidReader.h"
#include "SimulatedBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
// Resident memory of this process in KiB, or -1 when the status file can't be opened or has no
// VmRSS line. From "VmRSS:   5120 kB", mid(6) cuts the label, trimming drops the padding and the
// first field gives 5120.
long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Result {
    quint64 sent = 0;
    quint64 handled = 0;
    quint64 dropped = 0;
    quint32 last = 0;
    double seconds = 0;
    int ticks = 0;
    long rssGrowthKiB = 0;
};

// Floods from a second thread while this one turns the event loop that runs the handler. With
// reportsPerMs at 0 the sender isn't paced. A failed checkout returns the zeroed result before any
// thread starts.
Result run(quint32 reports, int handlerMicroseconds, int reportsPerMs = 0) {
    auto backend = std::make_unique<SimulatedBackend>();
    SimulatedBackend* sim = backend.get();
    HidDeviceController ctl(std::move(backend));
    sim->plug(SimulatedBackend::board());
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    Result result;
    std::atomic<bool> done{false};
    ctl.OnDeviceData = nullptr;
    HidDevice* dev = nullptr;
    if (!ctl.CheckOutByIndex(dev, 0))
        return result;
    // The sender writes the number at byte 1, behind the report ID, and it is read here at byte 0,
    // since data starts after the ID.
    dev->SetOnData([&](HidDevice*, quint8, const quint8* data, quint16) {
        std::memcpy(&result.last, data, sizeof result.last);
        ++result.handled;
        if (handlerMicroseconds > 0)
            QThread::usleep(ulong(handlerMicroseconds));
    });

    // Shows whether timers still get their turn under the flood: an undisturbed 2 s run gives
    // about 200 ticks.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++result.ticks; });
    timer.start(10);

    const long rssBefore = residentKiB();
    QElapsedTimer clock;
    clock.start();
    std::thread flood([&] {
        QByteArray report(65, '\0');
        const auto start = std::chrono::steady_clock::now();
        for (quint32 seq = 0; seq < reports; ++seq) {
            // At 8 per millisecond, numbers 0-7 go at once and 8-15 at 1 ms. Deadlines count from
            // the start, so one late wake-up doesn't delay the later groups.
            if (reportsPerMs > 0 && seq % quint32(reportsPerMs) == 0)
                std::this_thread::sleep_until(start +
                                              std::chrono::milliseconds(seq / reportsPerMs));
            std::memcpy(report.data() + 1, &seq, sizeof seq);
            if (sim->pushInput("sim:board", report, 10000))
                ++result.sent;
        }
        done = true;
    });
    // The sender being done isn't enough, as reports may still be queued: of 1000000 reports, the
    // last to be handled carries 999999.
    while (!done.load() || result.last + 1 < reports)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    // The thread must be joined before its std::thread is destroyed, or the program terminates.
    flood.join();
    result.rssGrowthKiB = residentKiB() - rssBefore;
    result.dropped = dev->DroppedReports();
    ctl.CheckIn(dev);
    return result;
}

void print(const char* title, const Result& r) {
    std::printf("%s\n  sent %llu, handled %llu, dropped %llu, last %u, %.3f s\n"
                "  %.0f reports/s sent, %.0f reports/s handled, timer ticks %d, RSS +%ld KiB\n",
                title, (unsigned long long)r.sent, (unsigned long long)r.handled,
                (unsigned long long)r.dropped, r.last, r.seconds, double(r.sent) / r.seconds,
                double(r.handled) / r.seconds, r.ticks, r.rssGrowthKiB);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const quint32 reports = argc > 1 ? QByteArray(argv[1]).toUInt() : 1000000;
    const int slowMicroseconds = argc > 2 ? QByteArray(argv[2]).toInt() : 20;

    // Built just to read the ring's dimensions; 65 bytes are the report ID and 64 of payload.
    HidReader probe(65, nullptr, nullptr);
    std::printf("ring: %zu reports of %zu bytes, two rings (filling and handing over): %zu bytes\n",
                probe.ringCapacity(), probe.reportLength(),
                2 * probe.ringCapacity() * probe.reportLength());

    print("flood, empty handler:", run(reports, 0));
    // A tenth of the reports keeps this run short: 100000 at 20 us already sleep for 2 s.
    print(qPrintable(QString("flood, handler taking %1 us per report:").arg(slowMicroseconds)),
          run(reports / 10, slowMicroseconds));
    print("8000 reports/s for 2 s, empty handler:", run(16000, 0, 8));
    return 0;
}
