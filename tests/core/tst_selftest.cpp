// SPDX-License-Identifier: MIT
// The self-test engine on the simulated board: each fault set gives exactly its diagnosis; stop,
// unplugging and the image given back afterwards.
#include "BoundDevicePort.h"
#include "ChannelResultText.h"
#include "DeadlineTimer.h"
#include "SelfTestRig.h"

using Faults = BoardFaults;

namespace {
constexpr SelfTestPatterns NoWalking = SelfTestPattern::AllOff | SelfTestPattern::AllOn |
                                       SelfTestPattern::Checker55 | SelfTestPattern::CheckerAA;

ChannelResult expect(int channel, ChannelStatus status, QList<int> coupledWith = {}) {
    return {channel, status, coupledWith};
}

} // namespace

class TestSelfTest : public QObject {
    Q_OBJECT
private slots:
    // Every row runs with both sequences, which must agree; the short one where it gets the
    // answers it needs, and the full one in its place where a step goes unanswered.
    void diagnosis_data() {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<SelfTestPatterns>("patterns");
        QTest::addColumn<SelfTestSequence>("sequence");
        QTest::addColumn<ChannelStatus>("others");
        QTest::addColumn<QList<ChannelResult>>("special");

        const auto all = AllSelfTestPatterns;
        const auto Ok = ChannelStatus::Ok;
        for (const SelfTestSequence sequence : {SelfTestSequence::Full, SelfTestSequence::Short}) {
            const bool full = sequence == SelfTestSequence::Full;
            auto row = [full](const char* name) {
                return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                    QLatin1String(name), full ? QStringLiteral("full") : QStringLiteral("short"))));
            };
            *row("sound board") << Faults{} << 60'000 << 1 << all << sequence << Ok
                                << QList<ChannelResult>{};
            // A wrong answer ends its step once settled, and a channel proven stuck no longer
            // holds steps back: with a minute's timeout, a test that waited for it on every
            // step a fault shows in would not end in time. The long timeout also keeps a loaded
            // machine from timing out a step that was answered.
            *row("stuck low") << Faults{{7, 128}, {}, {}, 0, 0, false} << 60'000 << 1 << all
                              << sequence << Ok
                              << QList{expect(7, ChannelStatus::StuckLow),
                                       expect(128, ChannelStatus::StuckLow)};
            *row("stuck high") << Faults{{}, {0, 255}, {}, 0, 0, false} << 60'000 << 1 << all
                               << sequence << Ok
                               << QList{expect(0, ChannelStatus::StuckHigh),
                                        expect(255, ChannelStatus::StuckHigh)};
            *row("coupled") << Faults{{}, {}, {{3, 200}}, 0, 0, false} << 60'000 << 1 << all
                            << sequence << Ok << QList{expect(200, ChannelStatus::Coupled, {3})};
            *row("coupled both ways") << Faults{{}, {}, {{10, 11}, {11, 10}}, 0, 0, false} << 60'000
                                      << 1 << all << sequence << Ok
                                      << QList{expect(10, ChannelStatus::Coupled, {11}),
                                               expect(11, ChannelStatus::Coupled, {10})};
            *row("two sources into one")
                << Faults{{}, {}, {{3, 200}, {64, 200}}, 0, 0, false} << 60'000 << 1 << all
                << sequence << Ok << QList{expect(200, ChannelStatus::Coupled, {3, 64})};
            // A stuck channel is stuck, never coupled, even as the target of a coupling; a stuck
            // source still drives its target through its command.
            *row("stuck and coupled")
                << Faults{{5}, {201}, {{3, 201}, {5, 6}}, 0, 0, false} << 60'000 << 1 << all
                << sequence << Ok
                << QList{expect(5, ChannelStatus::StuckLow), expect(201, ChannelStatus::StuckHigh),
                         expect(6, ChannelStatus::Coupled, {5})};
            *row("delay within the timeout") << Faults{{}, {}, {}, 4, 0, false} << 60'000 << 1
                                             << all << sequence << Ok << QList<ChannelResult>{};
        }
        // Lost acknowledgments accuse nobody; the repeat still names the coupling.
        QTest::newRow("drops with repeat, full")
            << Faults{{}, {}, {{3, 200}}, 0, 20, false} << 15 << 2 << all << SelfTestSequence::Full
            << Ok << QList{expect(200, ChannelStatus::Coupled, {3})};
        // The short sequence loses a step it needs, and runs the full one instead.
        QTest::newRow("drops, short") << Faults{{}, {}, {}, 0, 20, false} << 15 << 2 << all
                                      << SelfTestSequence::Short << Ok << QList<ChannelResult>{};
        // Without answers both sequences come to the same: every step waits its timeout.
        QTest::newRow("no echo, full")
            << Faults{{}, {}, {}, 0, 0, true} << 10 << 1 << NoWalking << SelfTestSequence::Full
            << ChannelStatus::NoAck << QList<ChannelResult>{};
        // Later than the timeout counts as nothing, and is not taken for a later step's (the
        // margin is wide so that a late timer on a loaded machine does not let it match).
        QTest::newRow("delay over the timeout, full")
            << Faults{{}, {}, {}, 300, 0, false} << 10 << 1 << all << SelfTestSequence::Full
            << ChannelStatus::NoAck << QList<ChannelResult>{};
    }

    void diagnosis() {
        QFETCH(Faults, faults);
        QFETCH(int, timeoutMs);
        QFETCH(int, repeat);
        QFETCH(SelfTestPatterns, patterns);
        QFETCH(SelfTestSequence, sequence);
        QFETCH(ChannelStatus, others);
        QFETCH(QList<ChannelResult>, special);

        SelfTestRig rig(faults);
        SelfTestOptions options;
        options.timeoutMs = timeoutMs;
        options.repeat = repeat;
        options.patterns = patterns;
        options.sequence = sequence;
        rig.run(options);
        const SelfTestResult& result = rig.result;
        QCOMPARE(result.end, SelfTestResult::End::Completed);

        ChannelResults expected;
        for (int c = 0; c < 256; ++c)
            expected[std::size_t(c)] = expect(c, others);
        for (const ChannelResult& r : special)
            expected[std::size_t(r.channel)] = r;
        for (int c = 0; c < 256; ++c)
            QCOMPARE(describe(result.channels[std::size_t(c)]), describe(expected[std::size_t(c)]));

        const int ok = int(std::count_if(expected.begin(), expected.end(),
                                         [](auto& r) { return r.status == ChannelStatus::Ok; }));
        QCOMPARE(result.passed, ok);
        QCOMPARE(result.failed, 256 - ok);
        QCOMPARE(result.pass(), ok == 256);
        QCOMPARE(result.repeat, repeat);
        QCOMPARE(result.timeoutMs, timeoutMs);
        QCOMPARE(result.sequence, sequence);
        QVERIFY(result.started <= result.finished);
        QCOMPARE(result.started.timeSpec(), Qt::UTC);

        const int steps = rig.test->totalSteps();
        QCOMPARE(result.steps, steps);
        const bool everyStepAnswered =
            !faults.noEcho && faults.ackDelayMs < timeoutMs && faults.dropAcksPercent == 0;
        if (sequence == SelfTestSequence::Full)
            QCOMPARE(steps, (patterns == AllSelfTestPatterns ? 516 : 4) * repeat);
        else if (everyStepAnswered)
            QVERIFY2(steps <= 40 * repeat, qPrintable(QString::number(steps)));
        else
            QVERIFY2(steps > 516 * repeat, qPrintable(QString::number(steps)));
        // Every answered step is measured, right or wrong.
        if (!everyStepAnswered && faults.dropAcksPercent == 0)
            QCOMPARE(result.latency.samples, 0);
        else if (everyStepAnswered)
            QCOMPARE(result.latency.samples, steps);
        QCOMPARE(result.latency.samplesMs.size(), result.latency.samples);
        if (result.latency.samples > 0) {
            QVERIFY(result.latency.minMs <= result.latency.medianMs);
            QVERIFY(result.latency.medianMs <= result.latency.p99Ms);
            QVERIFY(result.latency.p99Ms <= result.latency.maxMs);
            QVERIFY(result.latency.minMs >= faults.ackDelayMs);
        }
    }

    // A board whose acknowledgment comes in two reports, the previous one and then the final
    // one 100 ms later: a settle time above that judges each step on its final state, faults
    // included; one below judges it on the first report, the previous step's image.
    void stagedAnswers_data() {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<QList<ChannelResult>>("special"); // every other channel is ok
        Faults staged;
        staged.ackStagesMs = 100;
        Faults stagedStuck = staged;
        stagedStuck.stuckLow = {7};
        QTest::newRow("settle above the stages") << staged << 250 << QList<ChannelResult>{};
        QTest::newRow("stuck channel, settle above the stages")
            << stagedStuck << 250 << QList{expect(7, ChannelStatus::StuckLow)};
        QTest::newRow("settle below the stages") << staged << 5 << QList<ChannelResult>{};
    }

    void stagedAnswers() {
        QFETCH(Faults, faults);
        QFETCH(int, settleMs);
        QFETCH(QList<ChannelResult>, special);
        SelfTestRig rig(faults);
        SelfTestOptions options;
        options.timeoutMs = 1'000;
        options.settleMs = settleMs;
        options.sequence = SelfTestSequence::Short;
        rig.run(options);
        const SelfTestResult& result = rig.result;
        QCOMPARE(result.end, SelfTestResult::End::Completed);
        QCOMPARE(result.settleMs, double(settleMs));
        QVERIFY(!result.settleAuto);
        if (settleMs < faults.ackStagesMs) {
            // Each step judged on the image before it: most channels look wrong.
            QVERIFY2(result.failed > 128, qPrintable(QString::number(result.failed)));
            return;
        }
        for (int c = 0; c < 256; ++c) {
            ChannelResult expected = expect(c, ChannelStatus::Ok);
            for (const ChannelResult& r : special) {
                if (r.channel == c)
                    expected = r;
            }
            QCOMPARE(describe(result.channels[std::size_t(c)]), describe(expected));
        }
    }

    // The settle timer: never before its deadline, once, and not at all once stopped.
    void deadlineTimer() {
        DeadlineTimer timer;
        QList<qint64> firedNs;
        connect(&timer, &DeadlineTimer::timeout, &timer,
                [&firedNs] { firedNs.append(BoardSession::nowNs()); });
        const qint64 deadline = BoardSession::nowNs() + 2'000'000;
        timer.startAt(deadline);
        QVERIFY(timer.isActive());
        QTRY_COMPARE(firedNs.size(), 1);
        QVERIFY(firedNs.front() >= deadline);
        QVERIFY(!timer.isActive());

        timer.startAt(BoardSession::nowNs() - 1'000'000); // already passed: at once
        QTRY_COMPARE(firedNs.size(), 2);

        timer.startAt(BoardSession::nowNs() + 1'000'000);
        timer.stop();
        QTest::qWait(20); // ten times the deadline: a stopped timer stays silent
        QCOMPARE(firedNs.size(), 2);
    }

    void progressAndCellsMoveFromUntested() {
        SelfTestRig rig;
        SelfTestOptions options;
        options.patterns = SelfTestPattern::AllOff | SelfTestPattern::WalkingOne;
        SelfTest test(rig.port, options);
        QSignalSpy progress(&test, &SelfTest::progress);
        QSignalSpy cells(&test, &SelfTest::channelsUpdated);
        QSignalSpy done(&test, &SelfTest::finished);
        test.start();
        QVERIFY(done.wait(30'000));
        QCOMPARE(progress.count(), 257);
        QCOMPARE(progress.at(0).at(0).toInt(), 1);
        QCOMPARE(progress.at(0).at(1).toInt(), 257);
        QCOMPARE(progress.at(0).at(2).value<SelfTestPattern>(), SelfTestPattern::AllOff);
        QCOMPARE(progress.at(256).at(2).value<SelfTestPattern>(), SelfTestPattern::WalkingOne);
        QCOMPARE(progress.at(256).at(3).toInt(), 255);
        // One cell moves per walking step.
        QCOMPARE(cells.count(), 256);
        const auto first = cells.at(0).at(0).value<ChannelResults>();
        QCOMPARE(first[0].status, ChannelStatus::Ok);
        QCOMPARE(first[1].status, ChannelStatus::Untested);
        QVERIFY(done.at(0).at(0).value<SelfTestResult>().pass());
    }

    void imageGivenBackAfterwards_data() {
        QTest::addColumn<bool>("stopEarly");
        QTest::newRow("completed") << false;
        QTest::newRow("stopped") << true;
    }

    void imageGivenBackAfterwards() {
        QFETCH(bool, stopEarly);
        SelfTestRig rig;
        SelfTestOptions options;
        Payload restore = channelPattern(0x0F);
        restore[40] = 0x99; // past the channels, still given back as it was
        options.restoreImage = restore;
        SelfTest test(rig.port, options);
        if (stopEarly) {
            connect(&test, &SelfTest::progress, &test, [&test](int done) {
                if (done == 20)
                    test.stop();
            });
        }
        QSignalSpy done(&test, &SelfTest::finished);
        test.start();
        QVERIFY(done.count() == 1 || done.wait(60'000));
        const auto result = done.at(0).at(0).value<SelfTestResult>();
        QCOMPARE(result.end,
                 stopEarly ? SelfTestResult::End::Stopped : SelfTestResult::End::Completed);
        QCOMPARE(result.pass(), !stopEarly);
        const QList<Payload> written = rig.writtenImages();
        QCOMPARE(written.size(), (stopEarly ? 20 : 516) + 1);
        QCOMPARE(written.last(), restore);
        QVERIFY(!test.isRunning());
        if (stopEarly) {
            QCOMPARE(result.channels[255].status, ChannelStatus::Untested);
            QVERIFY(result.failed > 0);
            // Nothing more is sent once stopped.
            QTest::qWait(50);
            QCOMPARE(rig.writtenImages().size(), 21);
        }
    }

    void unplugEndsTheTest() {
        SelfTestRig rig;
        SelfTest test(rig.port, SelfTestOptions{});
        connect(&test, &SelfTest::progress, &test, [&rig](int done) {
            if (done == 50)
                rig.sim.unplug(rig.path);
        });
        QSignalSpy done(&test, &SelfTest::finished);
        test.start();
        QVERIFY(done.wait(30'000));
        const auto result = done.at(0).at(0).value<SelfTestResult>();
        QCOMPARE(result.end, SelfTestResult::End::Unplugged);
        QVERIFY(!result.pass());
        QVERIFY(result.finished >= result.started);
    }

    // The window's port: a write refused partway through ends the test with the system's own
    // code, never 0. The board echoes every write that goes through.
    void windowPortEndsOnTheWritesCode_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("EIO") << 5;
        QTest::newRow("EACCES") << 13;
        QTest::newRow("ENODEV") << 19;
    }
    void windowPortEndsOnTheWritesCode() {
        QFETCH(int, code);
        constexpr int FailingWrite = 7;
        int writes = 0;
        BoundDevicePort* port = nullptr;
        BoundDevicePort bound([&](const Payload& image, HidError& error) {
            if (++writes == FailingWrite) {
                error = HidError::fromSystem(quint32(code));
                return false;
            }
            QMetaObject::invokeMethod(
                port, [port, image] { port->deliverAcknowledgment(image, BoardSession::nowNs()); },
                Qt::QueuedConnection);
            return true;
        });
        port = &bound;
        SelfTestOptions options;
        options.restoreImage.reset();
        SelfTest test(bound, options);
        QSignalSpy done(&test, &SelfTest::finished);
        test.start();
        QVERIFY(done.wait(30'000));
        const auto result = done.at(0).at(0).value<SelfTestResult>();
        QCOMPARE(result.end, SelfTestResult::End::WriteFailed);
        QCOMPARE(result.writeError.code(), quint32(code));
        QCOMPARE(bound.lastWriteError().code(), quint32(code));
        QCOMPARE(writes, FailingWrite);
    }
};

QTEST_GUILESS_MAIN(TestSelfTest)
#include "tst_selftest.moc"
