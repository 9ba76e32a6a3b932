// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "ChannelDiagnosis.h"
#include "SelfTestResult.h"

#include <QFlags>
#include <QList>

#include <optional>

enum class SelfTestPattern {
    AllOff = 1,
    WalkingOne = 2,
    WalkingZero = 4,
    AllOn = 8,
    Checker55 = 16,
    CheckerAA = 32,
    // The short sequence's own steps: channel c on where bit `index` of c is 1 (BitCode) or 0
    // (BitCodeComplement); a probe sets a group of channels apart to clear them at once.
    BitCode = 64,
    BitCodeComplement = 128,
    Probe = 256,
};
Q_DECLARE_FLAGS(SelfTestPatterns, SelfTestPattern)
Q_DECLARE_OPERATORS_FOR_FLAGS(SelfTestPatterns)
// The full sequence's patterns.
inline constexpr SelfTestPatterns AllSelfTestPatterns = SelfTestPatterns::fromInt(63);

struct SelfTestStep {
    SelfTestPattern pattern = SelfTestPattern::AllOff;
    int index = 0; // within its pattern; the channel set apart for walking steps and probes
    Payload image{};
};

// Which images the self-test sends, in which order, and the diagnosis their answers make;
// no timing. The full sequence is fixed: all-off, walking one, walking zero, all-on and the
// checkerboards (those chosen), repeated. The short one gives each channel its number as a
// code: all-off, one step per code bit with the channels whose bit is 1, the same with the
// bit 0, all-on. Every channel is then seen at 1 and at 0, and any two channels differ in some
// step, so stuck channels and couplings show. Where a channel shows a coupling, the short
// sequence confirms whom it follows with walking steps over the channels that the answers so
// far have not cleared, halving larger groups with probes first. A fault that makes the board
// answer more when more channels are on (an OR coupling) or less (an AND coupling, a stuck
// channel) is diagnosed exactly as the full sequence would. A step left unanswered takes away
// evidence the short sequence cannot spare: it then starts over with the full sequence.
class SelfTestPlan {
public:
    SelfTestPlan(SelfTestSequence sequence, SelfTestPatterns patterns, int repeat);

    // The step to send now, or nothing when the test is complete. Each step given must be
    // answered with record() before the next call.
    std::optional<SelfTestStep> next();
    // The acknowledgment the step last given got, or nothing when it got none.
    void record(const std::optional<Payload>& ack);

    ChannelDiagnosis& diagnosis() { return m_diagnosis; }
    const ChannelDiagnosis& diagnosis() const { return m_diagnosis; }
    int stepsDone() const { return m_stepsDone; }
    // The steps known so far: the short sequence's confirmation adds to them as it goes.
    int stepsPlanned() const;
    SelfTestSequence sequence() const { return m_sequence; }
    // The short sequence gave way to the full one after a step went unanswered.
    bool fellBack() const { return m_fellBack; }

private:
    struct Answered {
        ChannelDiagnosis::Channels commanded;
        ChannelDiagnosis::Channels acknowledged;
    };
    // Whom a coupled channel may follow, in one direction, still to be settled.
    struct Doubt {
        int channel;
        bool walkingOne; // followed through 1s (walking one) or through 0s (walking zero)
        QList<int> group;
    };

    void startFull();
    std::optional<SelfTestStep> nextConfirmation();
    QList<int> stillPossible(const Doubt& doubt) const;

    SelfTestSequence m_sequence;
    int m_repeat;
    QList<SelfTestStep> m_fixed; // one round of the fixed steps
    int m_rounds = 0;            // rounds of m_fixed planned in all
    int m_fixedDone = 0;
    int m_stepsBeforeFixed = 0; // steps run before the full sequence took over
    bool m_fellBack = false;
    bool m_confirming = false;
    QList<Doubt> m_doubts; // a stack
    int m_confirmationsIssued = 0;
    ChannelDiagnosis::Channels m_walkedOne;
    ChannelDiagnosis::Channels m_walkedZero;
    QList<Answered> m_answered; // the short sequence's, for clearing channels

    std::optional<SelfTestStep> m_current;
    int m_stepsDone = 0;
    ChannelDiagnosis m_diagnosis;
};
