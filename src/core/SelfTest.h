// SPDX-License-Identifier: MIT
#pragma once

#include "ChannelDiagnosis.h"
#include "Payload.h"
#include "SelfTestResult.h"

#include <QFlags>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <optional>

class QTimer;
class SelfTestPort;

enum class SelfTestPattern {
    AllOff = 1,
    WalkingOne = 2,
    WalkingZero = 4,
    AllOn = 8,
    Checker55 = 16,
    CheckerAA = 32,
};
Q_DECLARE_FLAGS(SelfTestPatterns, SelfTestPattern)
Q_DECLARE_OPERATORS_FOR_FLAGS(SelfTestPatterns)
inline constexpr SelfTestPatterns AllSelfTestPatterns = SelfTestPatterns::fromInt(63);

struct SelfTestOptions {
    int timeoutMs = 100; // per step, for an acknowledgment equal to the image
    int repeat = 1;      // whole sequences
    SelfTestPatterns patterns = AllSelfTestPatterns;
    Payload restoreImage{}; // sent when the test ends, however it ends (unless the board is gone)
};

// The channel self-test: sends each step's image through the port and waits, without blocking,
// until an acknowledgment equals it or the timeout passes, keeping the last acknowledgment it
// saw. An answer later than the timeout is taken for none, and not for a later step's: while
// earlier steps owe an answer, an acknowledgment unlike the current image is counted as theirs.
// The diagnosis rule is ChannelDiagnosis's. Lives on the port's thread; do not delete it
// from one of its own signals (use deleteLater).
class SelfTest : public QObject {
    Q_OBJECT
public:
    // The port outlives the test.
    SelfTest(SelfTestPort& port, const SelfTestOptions& options, QObject* parent = nullptr);

    void start();
    // Ends the test as Stopped; finished() is emitted before it returns.
    void stop();
    bool isRunning() const { return m_running; }
    int totalSteps() const { return int(m_steps.size()) * m_options.repeat; }
    const SelfTestOptions& options() const { return m_options; }

signals:
    void progress(int stepsDone, int stepsTotal, SelfTestPattern pattern, int indexInPattern);
    // Each time a channel's provisional status changes; cells move from Untested.
    void channelsUpdated(const ChannelResults& soFar);
    void finished(const SelfTestResult& result);

private:
    struct Step {
        SelfTestPattern pattern;
        int index; // within its pattern
        Payload image;
    };
    static QList<Step> stepsFor(SelfTestPatterns patterns);

    void sendStep();
    void acknowledge(const Payload& payload, qint64 monotonicNs);
    void completeStep(std::optional<Payload> ack);
    void publishChannels();
    void finish(SelfTestResult::End end, int writeError = 0);

    SelfTestPort& m_port;
    SelfTestOptions m_options;
    QList<Step> m_steps;
    QTimer* m_stepTimer; // the step's timeout
    QList<QMetaObject::Connection> m_portConnections;

    bool m_running = false;
    int m_stepsDone = 0;
    qint64 m_sentNs = 0;
    std::optional<Payload> m_lastAck;
    // Steps since the last matched one that saw no answer: the board answers in order, so the
    // next answers unlike the current image may be theirs, arriving late.
    int m_owed = 0;

    ChannelDiagnosis m_diagnosis;
    ChannelResults m_published{};
    QList<double> m_latenciesMs;
    QDateTime m_started;
};
