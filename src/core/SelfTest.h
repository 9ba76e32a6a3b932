// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "ChannelDiagnosis.h"
#include "SelfTestPlan.h"
#include "SelfTestResult.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <optional>

class DeadlineTimer;
class QTimer;
class SelfTestPort;

struct SelfTestOptions {
    // What every client accepts: a step's timeout (also the settle time's bound) and rounds.
    static constexpr int MaxTimeoutMs = 600000;
    static constexpr int MaxRepeat = 100000;

    int timeoutMs = 100; // per step, for an answer
    int repeat = 1;      // rounds of the sequence
    SelfTestSequence sequence = SelfTestSequence::Full;
    SelfTestPatterns patterns = AllSelfTestPatterns; // of the full sequence
    // How long a wrong answer must stay unchanged before its step is judged on it; 0: derived
    // from the board's answer time (see SelfTest::settleMsFor).
    int settleMs = 0;
    // Sent when the test ends, however it ends (unless the board is gone); nothing leaves the
    // board as the test left it.
    std::optional<Payload> restoreImage = Payload{};
};

// The channel self-test: sends each step's image through the port and, without blocking, ends
// the step on an answer equal to the image, on a wrong answer once no further report has come
// for the settle time (a board whose acknowledgment moves in stages is judged on its last
// one), or at the timeout. A channel the answers have proven stuck no longer holds steps back:
// an answer equal to the image on every other channel ends its step, and the stuck channel's
// bit is still recorded. An answer later than the timeout is taken for none, and not for a
// later step's: while earlier steps owe an answer, an acknowledgment unlike the current image is
// counted as theirs. Latency is the time to each step's first answer. Which steps run and the
// diagnosis are SelfTestPlan's. Lives on the port's thread; do not delete it from one of its own
// signals (use deleteLater).
class SelfTest : public QObject {
    Q_OBJECT
public:
    // The port outlives the test.
    SelfTest(SelfTestPort& port, const SelfTestOptions& options, QObject* parent = nullptr);

    void start();
    // Ends the test as Stopped; finished() is emitted before it returns.
    void stop();
    bool isRunning() const { return m_running; }
    // The steps known so far; the short sequence adds its confirmations as it goes.
    int totalSteps() const { return m_plan.stepsPlanned(); }
    const SelfTestOptions& options() const { return m_options; }

    // The settle time derived from the first-answer latencies measured so far: three times
    // their median, at least 50 us and at most the timeout.
    static double settleMsFor(const QList<double>& latenciesMs, int timeoutMs);

signals:
    void progress(int stepsDone, int stepsTotal, SelfTestPattern pattern, int indexInPattern);
    // Each time a channel's provisional status changes; cells move from Untested.
    void channelsUpdated(const ChannelResults& soFar);
    void finished(const SelfTestResult& result);

private:
    void sendStep();
    void acknowledge(const Payload& payload, qint64 monotonicNs);
    void completeStep(std::optional<Payload> ack);
    void publishChannels();
    void finish(SelfTestResult::End end, HidError writeError = {});
    double settleMs() const;

    SelfTestPort& m_port;
    SelfTestOptions m_options;
    SelfTestPlan m_plan;
    SelfTestStep m_step;
    QTimer* m_stepTimer;          // the step's timeout
    DeadlineTimer* m_settleTimer; // a wrong answer's settle time
    QList<QMetaObject::Connection> m_portConnections;

    bool m_running = false;
    qint64 m_sentNs = 0;
    std::optional<Payload> m_lastAck;
    ChannelDiagnosis::Channels m_ignored; // proven stuck: not waited for
    // Steps since the last answered one that saw no answer: the board answers in order, so the
    // next answers unlike the current image may be theirs, arriving late.
    int m_owed = 0;

    ChannelResults m_published{};
    QList<double> m_latenciesMs;
    QDateTime m_started;
};
