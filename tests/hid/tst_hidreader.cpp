// SPDX-License-Identifier: MIT
// Reader threads: the bounded hand-off to the UI thread, read and open errors, and check-in
// while reports pour in.
#include "HidReader.h"
#include "HidTestRig.h"
#include "ReportRing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

namespace {
QByteArray numbered(quint32 seq, int length = 65) {
    QByteArray report(length, '\0');
    std::memcpy(report.data() + 1, &seq, sizeof seq);
    return report;
}

quint32 sequenceOf(const quint8* data) {
    quint32 seq = 0;
    std::memcpy(&seq, data, sizeof seq);
    return seq;
}

// A checked-out board with a data handler recording what it gets.
struct BoardRig : HidTestRig {
    explicit BoardRig(SimulatedBackend::Device device = SimulatedBackend::board()) {
        path = device.path;
        ctl->OnDeviceData = [this](HidDevice* dev, quint8 id, const quint8* data, quint16 size) {
            QCOMPARE(dev, board);
            QVERIFY(checkedOut); // never after check-in
            reportIds << id;
            payloads << QByteArray(reinterpret_cast<const char*>(data), size);
        };
        ctl->OnDeviceDataError = [this](HidDevice* dev, HidError error) {
            QCOMPARE(dev, board);
            QVERIFY(checkedOut);
            errors << error.code();
        };
        sim->plug(device);
        pump();
    }
    void checkOut() {
        QVERIFY(ctl->CheckOutByIndex(board, 0));
        checkedOut = true;
    }
    void checkIn() {
        ctl->CheckIn(board);
        checkedOut = false;
    }
    // Reports numbered 0 to count - 1, taken by the reader, whose hand-off the UI thread has not
    // run yet.
    void pushTakenNotDelivered(quint32 count) {
        for (quint32 seq = 0; seq < count; ++seq)
            QVERIFY(sim->pushInput(path, numbered(seq)));
        QElapsedTimer wait;
        wait.start();
        // Taken first: a reader that has not read yet does not count as one.
        while ((sim->pendingInput(path) > 0 || !sim->readersCaughtUp()) && wait.elapsed() < 5000)
            QThread::msleep(1);
        QCOMPARE(sim->pendingInput(path), 0);
        QVERIFY(sim->readersCaughtUp());
    }

    QString path;
    HidDevice* board = nullptr;
    bool checkedOut = false;
    QList<quint8> reportIds;
    QList<QByteArray> payloads;
    QList<quint32> errors;
};

// A device that always has a report waiting: the kernel's queue refilled faster than any read.
// Notes when each read happened.
class EndlessFlood : public HidBackendHandle {
public:
    explicit EndlessFlood(std::size_t reads)
        : m_times(reads) {}
    int read(quint8* buf, std::size_t len, int, HidError*) override {
        const std::size_t i = m_reads.load();
        if (i < m_times.size()) {
            m_times[i] = std::chrono::steady_clock::now();
            m_reads.store(i + 1);
        }
        std::fill_n(buf, std::min<std::size_t>(len, 65), quint8(0));
        return int(std::min<std::size_t>(len, 65));
    }
    bool write(const quint8*, std::size_t, std::size_t*, HidError*) override { return false; }
    bool allNoted() const { return m_reads.load() == m_times.size(); }
    // Pauses between two reads of at least this long.
    int pausesOf(std::chrono::microseconds length) const {
        int pauses = 0;
        for (std::size_t i = 1; i < m_times.size(); ++i)
            pauses += m_times[i] - m_times[i - 1] >= length ? 1 : 0;
        return pauses;
    }

private:
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::atomic<std::size_t> m_reads{0};
};

// A device with nothing to say: each read waits out its timeout.
class QuietDevice : public HidBackendHandle {
public:
    int read(quint8*, std::size_t, int timeoutMs, HidError*) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }
    bool write(const quint8*, std::size_t, std::size_t*, HidError*) override { return false; }
};

// A device whose read waits, whatever its timeout, until it is woken (or, failing that, for
// far longer than any timeout). Counts the reads that were woken.
class WakeOnlyDevice : public HidBackendHandle {
public:
    int read(quint8*, std::size_t, int, HidError*) override {
        std::unique_lock lock(m_mutex);
        m_reading = true;
        m_changed.notify_all();
        const bool woken =
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_woken; });
        m_woken = false;
        m_reading = false;
        m_wokenReads += woken ? 1 : 0;
        return 0;
    }
    bool write(const quint8*, std::size_t, std::size_t*, HidError*) override { return false; }
    void wakeReader() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }
    void waitUntilReading() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_reading; });
    }
    int wokenReads() {
        std::lock_guard lock(m_mutex);
        return m_wokenReads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading = false;
    bool m_woken = false;
    int m_wokenReads = 0;
};

std::set<QString> threadIds() {
    const QStringList ids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return {ids.begin(), ids.end()};
}

// Whether this process may put a thread under SCHED_FIFO, asked of a thread of its own.
bool mayUseRealTime() {
    bool allowed = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = HidReader::RealTimePriority;
        allowed = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
}
} // namespace

class TestHidReader : public QObject {
    Q_OBJECT
private slots:
    void ringKeepsTheNewest();
    void readerRingIsBounded();
    void backlogIsHandedOverWholeAndInOrder();
    void boardAnswersOutputReports();
    void reportHoldsOnlyTheBytesRead_data();
    void reportHoldsOnlyTheBytesRead();
    void readErrorsReachTheHandlerAndReadingResumes();
    void failedOpenIsReportedUntilAccessIsGranted();
    void readerRunsOnlyWhenCheckedOutPluggedAndHandled();
    void unplugHandsOverWhatTheReaderTook();
    void reportsInFlightAreCounted();
    void queuedReportsAreDroppedAtCheckIn();
    void dataHandlerReentersTheController_data();
    void dataHandlerReentersTheController();
    void dataHandlerReplacedByItself();
    void nestedEventLoopInDataHandlerKeepsOrder();
    void checkInWhileFlooding();
    void destroyingTheControllerStopsItsReaders();
    void floodFasterThanTheHandler();
    void readerRunsInRealTimeWhereAskedAndAllowed_data();
    void readerRunsInRealTimeWhereAskedAndAllowed();
    void endlessFloodStillLetsTheReaderNap();
    void stopWakesAWaitingRead();
};

void TestHidReader::ringKeepsTheNewest() {
    ReportRing ring(4, 3);
    const quint8 a[] = {1, 2, 3, 4, 5, 6};
    QVERIFY(!ring.pushReport(a, 2));
    QVERIFY(!ring.pushError(HidError::fromSystem(71)));
    QVERIFY(!ring.pushReport(a + 1, 6)); // cut at the slot size
    QVERIFY(ring.pushReport(a + 2, 1));  // full: the oldest gives way
    QCOMPARE(ring.size(), 3u);
    QVERIFY(ring.at(0).isError);
    QCOMPARE(ring.at(0).error.code(), 71u);
    QCOMPARE(ring.at(1).size, 4u);
    QCOMPARE(ring.at(1).data[3], 5);
    QCOMPARE(ring.at(2).size, 1u);
    QCOMPARE(ring.at(2).data[0], 3);
    QCOMPARE(ring.at(3).data, nullptr); // past the end: nothing

    ReportRing other(4, 3);
    ring.swap(other);
    QVERIFY(ring.isEmpty());
    QCOMPARE(other.size(), 3u);

    // Appending more than the room left: the oldest go first, counted, order kept.
    QVERIFY(!ring.pushReport(a + 5, 1));
    QCOMPARE(ring.append(other), 1u);
    QCOMPARE(ring.size(), 3u);
    QVERIFY(ring.at(0).isError);
    QCOMPARE(ring.at(2).data[0], 3);
    other.clear();
    QVERIFY(other.isEmpty());
}

// Reports waiting in the kernel are read in one go and handed over with one notification; a
// read error among them stays in its place, between the reports before and after it.
void TestHidReader::backlogIsHandedOverWholeAndInOrder() {
    SimulatedBackend sim;
    sim.plug(SimulatedBackend::board("sim:b"));
    HidError error;
    std::unique_ptr<HidBackendHandle> handle = sim.open("sim:b", &error);
    QVERIFY(handle);
    for (quint32 seq = 0; seq < 40; ++seq)
        QVERIFY(sim.pushInput("sim:b", numbered(seq)));
    sim.injectReadError("sim:b", 71);
    for (quint32 seq = 40; seq < 50; ++seq)
        QVERIFY(sim.pushInput("sim:b", numbered(seq)));
    std::atomic<int> notifications{0};
    HidReader reader(
        65, [&](HidError*) { return handle.get(); }, [&](quint64) { ++notifications; });
    QStringList got; // "r<number>" per report, "e<code>" per error
    const auto takeAll = [&] {
        ReportRing* batch = reader.take(reader.generation());
        for (std::size_t i = 0; batch && i < batch->size(); ++i) {
            const ReportRing::Entry entry = batch->at(i);
            got << (entry.isError ? QStringLiteral("e%1").arg(entry.error.code())
                                  : QStringLiteral("r%1").arg(sequenceOf(entry.data + 1)));
        }
    };
    QStringList expected;
    for (quint32 seq = 0; seq < 50; ++seq) {
        if (seq == 40)
            expected << QStringLiteral("e71");
        expected << QStringLiteral("r%1").arg(seq);
    }

    reader.start();
    QTRY_VERIFY(notifications.load() > 0);
    takeAll();
    QVERIFY2(got.size() >= 40, qPrintable(got.join(' '))); // the first hand-off held them all
    QTRY_VERIFY((takeAll(), got.size() >= expected.size()));
    QCOMPARE(got, expected);
    reader.stop();
    QCOMPARE(sim.closedDuringRead(), 0);
}

// Nobody takes: memory stays at the ring's size, the newest reports are kept, the rest counted.
void TestHidReader::readerRingIsBounded() {
    SimulatedBackend sim;
    sim.plug(SimulatedBackend::board("sim:r"));
    HidError error;
    std::unique_ptr<HidBackendHandle> handle = sim.open("sim:r", &error);
    QVERIFY(handle);
    std::atomic<int> notifications{0};
    HidReader reader(
        65, [&](HidError*) { return handle.get(); }, [&](quint64) { ++notifications; });
    QCOMPARE(reader.ringCapacity(), HidReader::MaxRingReports);

    const quint32 sent = quint32(reader.ringCapacity()) + 2000;
    reader.start();
    for (quint32 seq = 0; seq < sent; ++seq)
        QVERIFY(sim.pushInput("sim:r", numbered(seq), 5000));
    QTRY_COMPARE(reader.droppedReports(), quint64(sent - reader.ringCapacity()));
    QCOMPARE(notifications.load(), 1); // one call outstanding at a time

    ReportRing* batch = reader.take(reader.generation());
    QVERIFY(batch);
    QCOMPARE(batch->size(), reader.ringCapacity());
    for (std::size_t i = 0; i < batch->size(); ++i)
        QCOMPARE(sequenceOf(batch->at(i).data + 1), quint32(sent - reader.ringCapacity() + i));
    QCOMPARE(reader.take(reader.generation() + 1), nullptr); // a stale notification
    reader.stop();
    QCOMPARE(sim.closedDuringRead(), 0);
}

void TestHidReader::boardAnswersOutputReports() {
    BoardRig rig;
    rig.checkOut();
    QByteArray report(65, '\0');
    for (int i = 1; i < 65; ++i)
        report[i] = char(i * 3);
    quint32 written = 0;
    QVERIFY(rig.board->WriteFile(report.constData(), 65, written));
    QTRY_COMPARE(rig.payloads.size(), 1);
    QCOMPARE(rig.reportIds.first(), 0);
    QCOMPARE(rig.payloads.first(), report.mid(1));
    rig.checkIn();
}

void TestHidReader::reportHoldsOnlyTheBytesRead_data() {
    QTest::addColumn<int>("inputLength"); // 0: descriptor unreadable
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("payload");
    QTest::newRow("short report") << 65 << 10 << 9;
    QTest::newRow("report ID only") << 65 << 1 << 0;
    QTest::newRow("longer than the device says") << 65 << 100 << 64;
    QTest::newRow("unknown length reads all") << 0 << 100 << 99;
    QTest::newRow("absurd length is capped") << 60000 << 5000 << 4095;
}

void TestHidReader::reportHoldsOnlyTheBytesRead() {
    QFETCH(int, inputLength);
    QFETCH(int, sent);
    QFETCH(int, payload);
    SimulatedBackend::Device device = SimulatedBackend::board();
    if (inputLength == 0)
        device.caps = std::nullopt;
    else
        device.caps->InputReportByteLength = quint16(inputLength);
    BoardRig rig(device);
    rig.checkOut();
    QByteArray report(sent, '\x5a');
    report[0] = 7;
    QVERIFY(rig.sim->pushInput(rig.path, report));
    QTRY_COMPARE(rig.payloads.size(), 1);
    QCOMPARE(rig.reportIds.first(), 7);
    QCOMPARE(rig.payloads.first(), report.mid(1, payload));
    rig.checkIn();
}

void TestHidReader::readErrorsReachTheHandlerAndReadingResumes() {
    BoardRig rig;
    rig.checkOut();
    rig.sim->injectReadError(rig.path, 71);
    QVERIFY(rig.sim->pushInput(rig.path, numbered(1)));
    rig.sim->injectReadError(rig.path, 0xFFFFFFF0u);
    QVERIFY(rig.sim->pushInput(rig.path, numbered(2)));
    QTRY_COMPARE(rig.payloads.size(), 2);
    QCOMPARE(rig.errors, (QList<quint32>{71, 0xFFFFFFF0u}));
    QCOMPARE(sequenceOf(reinterpret_cast<const quint8*>(rig.payloads[1].constData())), 2u);
    rig.checkIn();
}

void TestHidReader::failedOpenIsReportedUntilAccessIsGranted() {
    BoardRig rig;
    rig.sim->setOpenError(rig.path, SimulatedBackend::ErrorAccess);
    rig.checkOut();
    QTRY_VERIFY(rig.errors.size() >= 2); // retried
    for (quint32 error : rig.errors)
        QCOMPARE(error, SimulatedBackend::ErrorAccess);
    QCOMPARE(rig.sim->opens(rig.path), 0);

    rig.sim->setOpenError(rig.path, 0);
    QTRY_COMPARE(rig.sim->opens(rig.path), 1);
    QByteArray report(65, '\x11');
    report[0] = 0;
    quint32 written = 0;
    QVERIFY(rig.board->WriteFile(report.constData(), 65, written));
    QTRY_COMPARE(rig.payloads.size(), 1);
    QCOMPARE(rig.payloads.first(), report.mid(1));
    QCOMPARE(rig.sim->opens(rig.path), 1); // the write used the reader's handle
    rig.checkIn();
}

void TestHidReader::readerRunsOnlyWhenCheckedOutPluggedAndHandled() {
    BoardRig rig;
    const HidDataEvent handler = rig.ctl->OnDeviceData;
    HidDevice* dev = rig.ctl->Device(0);
    QVERIFY(dev->OnData()); // from the controller at creation

    // A reader starts at once or not at all, and only a reader opens the device.
    QVERIFY(!dev->IsReading()); // not checked out
    QCOMPARE(rig.sim->opens(rig.path), 0);

    dev->SetOnData(nullptr);
    rig.checkOut();
    QVERIFY(!dev->IsReading()); // no handler
    QCOMPARE(rig.sim->opens(rig.path), 0);

    dev->SetOnData(handler);
    QTRY_COMPARE(rig.sim->opens(rig.path), 1);
    QVERIFY(rig.sim->pushInput(rig.path, numbered(1)));
    QTRY_COMPARE(rig.payloads.size(), 1);

    dev->SetOnData(nullptr); // stops the reader: joined, so nothing is left to take the report
    QVERIFY(!dev->IsReading());
    QVERIFY(rig.sim->pushInput(rig.path, numbered(2)));
    rig.pump();
    QCOMPARE(rig.sim->pendingInput(rig.path), 1);
    QCOMPARE(rig.payloads.size(), 1);

    dev->SetOnData(handler);
    QTRY_COMPARE(rig.payloads.size(), 2);

    // Unplugged while checked out: the scan stops the reader; a new handler starts none.
    rig.sim->unplug(rig.path);
    rig.pump();
    QVERIFY(!dev->IsPluggedIn());
    dev->SetOnData(handler);
    QCOMPARE(rig.sim->openHandles(rig.path), 0);
    rig.checkIn();
}

// What is between the device and the handlers is counted, so that tests wait for it to be
// handed over rather than for a fixed time. A device nobody reads holds nobody up.
void TestHidReader::reportsInFlightAreCounted() {
    BoardRig rig;
    SimulatedBackend::Device idle = SimulatedBackend::board("sim:idle");
    rig.sim->plug(idle);
    HidError error;
    const auto idleHandle = rig.sim->open(idle.path, &error);
    QVERIFY(idleHandle);
    QVERIFY(rig.sim->pushInput(idle.path, numbered(9)));
    rig.checkOut();

    rig.pushTakenNotDelivered(3);
    QCOMPARE(rig.board->UndeliveredReports(), quint64(3));
    QVERIFY(rig.payloads.isEmpty());
    QTRY_COMPARE(rig.payloads.size(), 3);
    QCOMPARE(rig.board->UndeliveredReports(), quint64(0));
    QCOMPARE(rig.sim->pendingInput(idle.path), 1);

    HidDevice* board = rig.board;
    rig.pushTakenNotDelivered(2);
    QCOMPARE(board->UndeliveredReports(), quint64(2));
    rig.checkIn(); // a stopped reader's queue is dropped, and owed to no one
    QCOMPARE(board->UndeliveredReports(), quint64(0));
}

// What the reader took before the device went reaches the handlers ahead of the unplug: the
// reports it had read, then the failed read of the vanished device (EIO, as on hidraw).
void TestHidReader::unplugHandsOverWhatTheReaderTook() {
    BoardRig rig;
    rig.checkOut();
    int payloadsAtUnplug = -1;
    int errorsAtUnplug = -1;
    rig.board->OnUnplug = [&](HidDevice*) {
        payloadsAtUnplug = int(rig.payloads.size());
        errorsAtUnplug = int(rig.errors.size());
    };
    rig.pushTakenNotDelivered(3);
    QVERIFY(rig.payloads.isEmpty());

    rig.sim->unplug(rig.path);
    rig.pump();
    QVERIFY(!rig.board->IsPluggedIn());
    QCOMPARE(rig.sim->openHandles(rig.path), 0);
    QCOMPARE(payloadsAtUnplug, 3);
    for (int seq = 0; seq < 3; ++seq)
        QCOMPARE(sequenceOf(reinterpret_cast<const quint8*>(rig.payloads[seq].constData())),
                 quint32(seq));
    QVERIFY(errorsAtUnplug >= 1);
    for (quint32 error : rig.errors)
        QCOMPARE(error, SimulatedBackend::ErrorIo);
    rig.pump();
    QCOMPARE(int(rig.errors.size()), errorsAtUnplug); // nothing after the unplug
    rig.checkIn();
    QCOMPARE(rig.ctl->Count(), 0);
}

void TestHidReader::queuedReportsAreDroppedAtCheckIn() {
    BoardRig rig;
    rig.checkOut();
    rig.pushTakenNotDelivered(5);
    rig.checkIn();
    rig.pump();
    QCOMPARE(rig.payloads.size(), 0);

    // The stale call is dropped, yet a new check-out delivers again.
    rig.checkOut();
    QVERIFY(rig.sim->pushInput(rig.path, numbered(9)));
    QTRY_COMPARE(rig.payloads.size(), 1);
    QCOMPARE(sequenceOf(reinterpret_cast<const quint8*>(rig.payloads[0].constData())), 9u);
    rig.checkIn();
}

// Whatever the handler does to its own device, nothing more of the batch reaches it.
void TestHidReader::dataHandlerReentersTheController_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("check in") << "checkIn";
    QTest::newRow("remove the handler") << "noHandler";
    QTest::newRow("unplug and scan") << "unplug";
}

void TestHidReader::dataHandlerReentersTheController() {
    QFETCH(QString, action);
    BoardRig rig;
    rig.checkOut();
    int calls = 0;
    rig.ctl->Device(0)->SetOnData([&](HidDevice* dev, quint8, const quint8*, quint16) {
        ++calls;
        if (action == "checkIn") {
            rig.checkIn();
        } else if (action == "noHandler") {
            dev->SetOnData(nullptr);
        } else {
            rig.sim->unplug(rig.path);
            rig.ctl->DeviceChange();
            QVERIFY(!dev->IsPluggedIn());
            rig.checkIn(); // released, yet alive until this delivery ends
        }
    });
    for (quint32 seq = 0; seq < 5; ++seq)
        QVERIFY(rig.sim->pushInput(rig.path, numbered(seq)));
    QTRY_COMPARE(calls, 1);
    // Each action stopped the reader inside the handler, and stopping joins it: whatever it
    // posted before is queued already, and the pump runs it.
    rig.pump();
    QCOMPARE(calls, 1);
    rig.checkIn();
}

// The reports after the one whose handler put another in its place go to the new handler,
// within the same batch too.
void TestHidReader::dataHandlerReplacedByItself() {
    BoardRig rig;
    rig.checkOut();
    QList<quint32> first;
    QList<quint32> second;
    HidDevice* dev = rig.ctl->Device(0);
    dev->SetOnData([&](HidDevice* self, quint8, const quint8* data, quint16) {
        first << sequenceOf(data);
        self->SetOnData(
            [&](HidDevice*, quint8, const quint8* next, quint16) { second << sequenceOf(next); });
    });
    for (quint32 seq = 0; seq < 5; ++seq)
        QVERIFY(rig.sim->pushInput(rig.path, numbered(seq)));
    QTRY_COMPARE(second.size(), 4);
    QCOMPARE(first, QList<quint32>{0});
    QCOMPARE(second, (QList<quint32>{1, 2, 3, 4}));
    rig.checkIn();
}

void TestHidReader::nestedEventLoopInDataHandlerKeepsOrder() {
    BoardRig rig;
    rig.checkOut();
    QList<quint32> seen;
    rig.ctl->Device(0)->SetOnData([&](HidDevice*, quint8, const quint8* data, quint16) {
        seen << sequenceOf(data);
        if (seen.size() == 1) {
            QVERIFY(rig.sim->pushInput(rig.path, numbered(100)));
            // The reader has taken it and come back for more, so its notice is posted; the
            // nested loop then runs it.
            QVERIFY(QTest::qWaitFor([&] {
                return rig.sim->pendingInput(rig.path) == 0 && rig.sim->readersCaughtUp();
            }));
            QCoreApplication::processEvents();
        }
    });
    for (quint32 seq = 0; seq < 3; ++seq)
        QVERIFY(rig.sim->pushInput(rig.path, numbered(seq)));
    QTRY_COMPARE(seen.size(), 4);
    // A later report arrives after anything the nested loop could have delivered twice.
    QVERIFY(rig.sim->pushInput(rig.path, numbered(200)));
    QTRY_COMPARE(seen.size(), 5);
    QCOMPARE(seen.at(3), 100u);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    rig.checkIn();
}

void TestHidReader::checkInWhileFlooding() {
    BoardRig rig;
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        quint32 seq = 0;
        while (!stop.load())
            rig.sim->pushInput(rig.path, numbered(seq++), 1);
    });
    for (int round = 0; round < 40; ++round) {
        rig.checkOut();
        const qsizetype before = rig.payloads.size();
        QTRY_VERIFY(rig.payloads.size() > before);
        rig.checkIn(); // the handler fails the test if called after this
        QCOMPARE(rig.sim->openHandles(rig.path), 0);
        rig.pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    stop = true;
    flood.join();
    QCOMPARE(rig.sim->closedDuringRead(), 0);
}

void TestHidReader::destroyingTheControllerStopsItsReaders() {
    BoardRig rig;
    rig.checkOut();
    for (quint32 seq = 0; seq < 10; ++seq)
        QVERIFY(rig.sim->pushInput(rig.path, numbered(seq)));
    QElapsedTimer wait;
    wait.start();
    while (rig.sim->pendingInput(rig.path) > 0 && wait.elapsed() < 5000)
        QThread::msleep(1);
    rig.ctl.reset(); // reports still queued for the UI thread
    rig.board = nullptr;
    rig.pump();
    QCOMPARE(rig.payloads.size(), 0);
}

// The board sends far faster than the handler copes with: the UI thread keeps serving its
// other events, the oldest reports give way and are counted, and the newest always arrives.
void TestHidReader::floodFasterThanTheHandler() {
    BoardRig rig;
    std::optional<quint32> last;
    quint64 handled = 0;
    bool inOrder = true;
    rig.ctl->Device(0)->SetOnData([&](HidDevice*, quint8, const quint8* data, quint16 size) {
        QCOMPARE(size, 64);
        const quint32 seq = sequenceOf(data);
        inOrder = inOrder && (!last || seq > *last);
        last = seq;
        ++handled;
        QThread::usleep(100);
    });
    rig.checkOut();

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    std::atomic<bool> done{false};
    quint32 sent = 0;
    std::thread flood([&] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            if (rig.sim->pushInput(rig.path, numbered(sent), 5000))
                ++sent;
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    const int ticksDuringFlood = ticks;
    flood.join();
    QTRY_VERIFY_WITH_TIMEOUT(last && *last == sent - 1, 30000);

    // How often the thread got to its timer is a figure of the machine's load, not a property:
    // it is shown, and bench_hid_handoff measures it.
    qInfo("5 ms timer: %d ticks during the 1 s flood; %llu reports handled of %u sent",
          ticksDuringFlood, static_cast<unsigned long long>(handled), sent);
    QVERIFY(inOrder);
    const quint64 dropped = rig.ctl->Device(0)->DroppedReports();
    QVERIFY(dropped > 0);
    QCOMPARE(rig.sim->inputDropped(rig.path), 0u);
    QCOMPARE(handled + dropped, quint64(sent));
    rig.checkIn();
}

void TestHidReader::readerRunsInRealTimeWhereAskedAndAllowed_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("asked");
    QTest::newRow("asked") << QByteArray("1") << true;
    QTest::newRow("not asked") << QByteArray() << false;
    QTest::newRow("other value") << QByteArray("yes") << false;
}

// Asked, and with root or CAP_SYS_NICE (as in CI): real time, not inherited by what the thread
// would start; otherwise an ordinary thread.
void TestHidReader::readerRunsInRealTimeWhereAskedAndAllowed() {
    QFETCH(QByteArray, variable);
    QFETCH(bool, asked);
    const bool allowed = mayUseRealTime();
    qInfo("real time %s to this process", allowed ? "allowed" : "refused");
    if (variable.isNull())
        qunsetenv(HidReader::RealTimeVariable);
    else
        qputenv(HidReader::RealTimeVariable, variable);
    QuietDevice device;
    HidReader reader(
        65, [&](HidError*) { return &device; }, [](quint64) {});
    qunsetenv(HidReader::RealTimeVariable);
    const std::set<QString> before = threadIds();
    reader.start();
    std::vector<QString> started;
    QTRY_VERIFY([&] {
        const std::set<QString> now = threadIds();
        started.clear();
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                            std::back_inserter(started));
        return started.size() == 1;
    }());
    const bool realTime = asked && allowed;
    const int expected = realTime ? (SCHED_FIFO | SCHED_RESET_ON_FORK) : SCHED_OTHER;
    QTRY_COMPARE(::sched_getscheduler(started.front().toInt()), expected);
    if (realTime) {
        sched_param param{};
        QCOMPARE(::sched_getparam(started.front().toInt(), &param), 0);
        QCOMPARE(param.sched_priority, HidReader::RealTimePriority);
    }
    reader.stop();
}

// Every drain full, so reports may wait in the kernel: still a nap every few drains, so a
// reader in real time never keeps its processor from the UI thread for long.
void TestHidReader::endlessFloodStillLetsTheReaderNap() {
    const std::size_t drainsBetweenNaps = std::size_t(HidReader::MaxFullDrainsWithoutNap);
    const int naps = 10;
    EndlessFlood flood(HidReader::DrainReports * drainsBetweenNaps * std::size_t(naps + 1));
    HidReader reader(
        65, [&](HidError*) { return &flood; }, [](quint64) {});
    reader.start();
    QTRY_VERIFY(flood.allNoted());
    reader.stop();
    QVERIFY(flood.pausesOf(std::chrono::microseconds(HidReader::FloodNapUs)) >= naps);
}

// Stopping wakes the read under way through its handle, the one it is reading from, and a
// reader started again after a stop is woken the same way.
void TestHidReader::stopWakesAWaitingRead() {
    WakeOnlyDevice device;
    HidReader reader(
        65, [&](HidError*) { return &device; }, [](quint64) {});
    for (int round = 1; round <= 2; ++round) {
        reader.start();
        device.waitUntilReading();
        reader.stop();
        QVERIFY(!reader.isRunning());
        QCOMPARE(device.wokenReads(), round);
    }
}

QTEST_GUILESS_MAIN(TestHidReader)
#include "tst_hidreader.moc"
