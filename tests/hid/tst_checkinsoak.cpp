// SPDX-License-Identifier: MIT
// Check-in while the board floods, a thousand times: no report reaches the handler after its
// device was checked in, the reader always lets go (no deadlock), and no handle stays open.
#include "HidTestRig.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
QByteArray numbered(quint32 seq) {
    QByteArray report(65, '\0');
    std::memcpy(report.data() + 1, &seq, sizeof seq);
    return report;
}

// Runs the UI thread's events until `done`, or fails after timeoutMs.
template <typename Done> bool spinUntil(Done done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}
} // namespace

class TestCheckInSoak : public QObject {
    Q_OBJECT
private slots:
    void thousandCheckInsDuringAFlood();
};

void TestCheckInSoak::thousandCheckInsDuringAFlood() {
    constexpr int rounds = 1000;
    HidTestRig rig;
    HidDevice* board = nullptr;
    bool checkedOut = false;
    int delivered = 0;
    int afterCheckIn = 0;
    rig.ctl->OnDeviceData = [&](HidDevice*, quint8, const quint8*, quint16) {
        ++delivered;
        if (!checkedOut)
            ++afterCheckIn;
    };
    rig.sim->plug(SimulatedBackend::board());
    rig.pump();

    std::atomic<bool> stop{false};
    std::atomic<quint32> sent{0};
    std::thread flood([&] {
        while (!stop.load()) {
            if (rig.sim->pushInput(QStringLiteral("sim:board"), numbered(sent.load()), 1))
                ++sent;
        }
    });

    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(rig.ctl->CheckOutByIndex(board, 0));
        checkedOut = true;
        if (round % 2 == 0) {
            // Reports delivered, then more handed over and waiting for the UI thread.
            const int before = delivered;
            QVERIFY2(spinUntil([&] { return delivered > before; }),
                     qPrintable(QString::number(round)));
        } else {
            // Reports taken by the reader and not delivered yet, the UI thread kept away from
            // them: check-in must drop them.
            const quint32 at = sent.load();
            QElapsedTimer wait;
            wait.start();
            while (sent.load() < at + 8 && wait.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            QVERIFY(sent.load() >= at + 8);
        }
        rig.ctl->CheckIn(board);
        checkedOut = false;
        QCOMPARE(rig.sim->openHandles(QStringLiteral("sim:board")), 0);
        rig.pump();
    }
    const qint64 elapsedMs = clock.elapsed();
    stop = true;
    flood.join();
    rig.pump();

    qInfo("%d check-ins in %lld ms during a flood of %u reports; %d delivered", rounds, elapsedMs,
          sent.load(), delivered);
    QCOMPARE(afterCheckIn, 0);
    QVERIFY(delivered >= rounds / 2);
    QCOMPARE(rig.sim->closedDuringRead(), 0);
}

QTEST_GUILESS_MAIN(TestCheckInSoak)
#include "tst_checkinsoak.moc"
