// SPDX-License-Identifier: MIT
// The self-test's sequences without timing: the short sequence gives the full one's diagnosis
// of every channel, for ten thousand random fault sets, in few steps.
#include "ChannelResultText.h"
#include "SelfTestPlan.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// A board's answer to a command: OR couplings (the target reads 1 while its source is
// commanded 1), AND couplings (the target reads 0 while its source is commanded 0), stuck
// channels, and no-ack channels (the board does not answer while one is commanded 1).
struct Board {
    QList<int> stuckLow, stuckHigh, noAck;
    // Each pair is (source, target). Test rows fill a Board by position, so the member order is
    // part of their meaning: stuck low, stuck high, no-ack, OR, AND.
    QList<QPair<int, int>> orCouples, andCouples;

    // Gives the acknowledgment for one command, or nullopt when a no-ack channel is commanded 1.
    // The faults are laid over a copy of the command in a fixed order, and a later one overrides
    // an earlier one on the same channel.
    std::optional<Payload> answer(const Payload& command) const {
        for (int channel : noAck) {
            if (channelOn(command, channel))
                return std::nullopt;
        }
        Payload ack = command;
        // Couplings look at the command, not at the ack being built, so they do not chain: with
        // 1>2 and 2>3, commanding 1 alone turns on 2 but not 3.
        for (const auto& [from, to] : orCouples) {
            if (channelOn(command, from))
                setChannel(ack, to, true);
        }
        // AND runs after OR and so wins on a shared target. With OR 1>0 and AND 2>0, commanding 1
        // on and 2 off reads 0 on channel 0.
        for (const auto& [from, to] : andCouples) {
            if (!channelOn(command, from))
                setChannel(ack, to, false);
        }
        for (int channel : stuckLow)
            setChannel(ack, channel, false);
        // Stuck channels come after the couplings because no neighbour can move them. A channel
        // drawn in both lists reads 1, as this loop is last.
        for (int channel : stuckHigh)
            setChannel(ack, channel, true);
        return ack;
    }

    int faults() const {
        return int(stuckLow.size() + stuckHigh.size() + noAck.size() + orCouples.size() +
                   andCouples.size());
    }

    // Builds the text a failing random board is reported with, such as "low 17,200; high 99; noack
    // ; or 40>41; and ". Empty lists keep their label.
    QString describe() const {
        QStringList parts;
        auto channels = [](const QList<int>& list) {
            QStringList names;
            for (int c : list)
                names << QString::number(c);
            return names.join(',');
        };
        auto couples = [](const QList<QPair<int, int>>& list) {
            QStringList names;
            for (const auto& [from, to] : list)
                names << QStringLiteral("%1>%2").arg(from).arg(to);
            return names.join(',');
        };
        parts << "low " + channels(stuckLow) << "high " + channels(stuckHigh)
              << "noack " + channels(noAck) << "or " + couples(orCouples)
              << "and " + couples(andCouples);
        return parts.join(QStringLiteral("; "));
    }
};

// Up to four faults of any kind, on channels drawn from the whole board.
Board randomBoard(QRandomGenerator& random) {
    Board board;
    // The upper bound is exclusive, so this gives 1 to 4 faults and never a sound board.
    const int faults = int(random.bounded(1, 5));
    for (int i = 0; i < faults; ++i) {
        const int a = int(random.bounded(PayloadChannels));
        // Draws from one channel fewer and steps over a, so a coupling never has the same channel
        // at both ends. With a = 10, a draw of 9 stays 9 and a draw of 10 becomes 11.
        int b = int(random.bounded(PayloadChannels - 1));
        if (b >= a)
            ++b;
        switch (random.bounded(5)) {
        case 0:
            board.stuckLow << a;
            break;
        case 1:
            board.stuckHigh << a;
            break;
        case 2:
            board.noAck << a;
            break;
        case 3:
            board.orCouples << qMakePair(a, b);
            break;
        default:
            board.andCouples << qMakePair(a, b);
            break;
        }
    }
    return board;
}

struct Outcome {
    ChannelResults channels;
    int steps = 0;
    bool fellBack = false;
};

// Plays one whole sequence against the board. The plan picks the next step from what was recorded,
// so each answer, a missing one included, is recorded before the next step is asked for.
Outcome run(const Board& board, SelfTestSequence sequence) {
    SelfTestPlan plan(sequence, AllSelfTestPatterns, 1);
    while (const auto step = plan.next())
        plan.record(board.answer(step->image));
    return {plan.diagnosis().results(), plan.stepsDone(), plan.fellBack()};
}

// The first channel whose diagnosis differs, in words; empty when none does.
QString firstDifference(const ChannelResults& full, const ChannelResults& brief) {
    for (std::size_t c = 0; c < full.size(); ++c) {
        const ChannelResult& a = full[c];
        const ChannelResult& b = brief[c];
        // The source lists are compared in order too, so the same sources listed differently count
        // as a difference.
        if (a.channel != b.channel || a.status != b.status || a.coupledWith != b.coupledWith)
            return QStringLiteral("full: %1 / short: %2").arg(describe(a), describe(b));
    }
    return {};
}
} // namespace

// Lets the test table carry a Board in a column. The macro has to stand at global scope, hence
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Board)

class TestSelfTestPlan : public QObject {
    Q_OBJECT
private slots:
    void shortMatchesFull_data() {
        QTest::addColumn<Board>("board");
        QTest::addColumn<int>("maxShortSteps");
        // The last column is an upper limit, not an exact count. 18 steps is the basic cost of a
        // short round; faulty boards are allowed more.
        QTest::newRow("sound board") << Board{} << 18;
        // Two stuck low, one stuck high, one channel following its neighbour.
        QTest::newRow("bench's faulty board") << Board{{17, 200}, {99}, {}, {{40, 41}}, {}} << 20;
        // 0 and 255 differ in all eight bits of their channel number.
        QTest::newRow("codes far apart") << Board{{}, {}, {}, {{0, 255}}, {}} << 60;
        QTest::newRow("or and and into one") << Board{{}, {}, {}, {{1, 0}}, {{2, 0}}} << 60;
        QTest::newRow("two sources") << Board{{}, {}, {}, {{3, 200}, {64, 200}}, {}} << 60;
        QTest::newRow("both ways") << Board{{}, {}, {}, {{10, 11}, {11, 10}}, {}} << 60;
        // Channel 201 is stuck high, which hides its coupling from 3. Channel 5 reads 0 itself,
        // yet 6 still follows the command given to 5.
        QTest::newRow("stuck source and target")
            << Board{{5}, {201}, {}, {{3, 201}, {5, 6}}, {}} << 60;
        // Without answers the short sequence has nothing to go on: it runs the full one.
        QTest::newRow("no-ack channel") << Board{{}, {}, {77}, {}, {}} << 18 + 516;
    }

    void shortMatchesFull() {
        QFETCH(Board, board);
        QFETCH(int, maxShortSteps);
        const Outcome full = run(board, SelfTestSequence::Full);
        const Outcome brief = run(board, SelfTestSequence::Short);
        // The full sequence takes 516 steps whatever the faults are.
        QCOMPARE(full.steps, 516);
        QCOMPARE(firstDifference(full.channels, brief.channels), QString());
        QVERIFY2(brief.steps <= maxShortSteps, qPrintable(QString::number(brief.steps)));
        // Falling back is expected exactly when the board has a no-ack channel.
        QCOMPARE(brief.fellBack, !board.noAck.isEmpty());
    }

    // Seeded, so a failure names a board that fails again.
    void shortMatchesFullOnRandomBoards() {
        constexpr int kBoards = 10'000;
        QRandomGenerator random(20261215);
        int withoutNoAck = 0;
        qint64 shortSteps = 0;
        int mostSteps = 0;
        for (int i = 0; i < kBoards; ++i) {
            const Board board = randomBoard(random);
            const Outcome full = run(board, SelfTestSequence::Full);
            const Outcome brief = run(board, SelfTestSequence::Short);
            const QString difference = firstDifference(full.channels, brief.channels);
            if (!difference.isEmpty())
                QFAIL(qPrintable(
                    QStringLiteral("board %1 (%2): %3").arg(i).arg(board.describe(), difference)));
            // Boards with a no-ack channel are left out of the step figures, since the full
            // sequence they fall back to would swamp the average.
            if (board.noAck.isEmpty()) {
                ++withoutNoAck;
                shortSteps += brief.steps;
                mostSteps = std::max(mostSteps, brief.steps);
                QVERIFY2(!brief.fellBack, qPrintable(board.describe()));
            }
        }
        qInfo("short sequence without no-ack channels: %d boards, %.1f steps on average, at most "
              "%d",
              withoutNoAck, double(shortSteps) / std::max(withoutNoAck, 1), mostSteps);
        // Keeps the figures from resting on a handful of boards. One fault in five is a no-ack, so
        // with 1 to 4 faults about 59% of the boards have none.
        QVERIFY(withoutNoAck > kBoards / 2);
    }

    void repeatRunsEachRound() {
        SelfTestPlan plan(SelfTestSequence::Short, AllSelfTestPatterns, 3);
        const Board board{{}, {}, {}, {{40, 41}}, {}};
        while (const auto step = plan.next())
            plan.record(board.answer(step->image));
        // Three rounds of 18 steps, plus a single extra step for the coupling: 55, not 3 × 19.
        QCOMPARE(plan.stepsDone(), 3 * 18 + 1);
        QCOMPARE(plan.stepsPlanned(), plan.stepsDone());
        QCOMPARE(plan.diagnosis().result(41).coupledWith, QList<int>{40});
    }
};

QTEST_GUILESS_MAIN(TestSelfTestPlan)
#include "tst_selftestplan.moc"
