// SPDX-License-Identifier: MIT
#include "SelfTestPlan.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
// Starts from the opposite level on every channel, then sets the one, so that channel alone
// differs from its surroundings. An all-off image serves walking one, an all-on image walking
// zero.
Payload singleChannel(int channel, bool on) {
    Payload image = on ? Payload{} : channelPattern(0xFF);
    setChannel(image, channel, on);
    return image;
}

// Channel c's code is c itself: eight bits tell all 256 apart.
constexpr int kCodeBits = 8;
// With fewer code bits two channels would share a code and be commanded alike in every bit step,
// so a coupling between them would not show.
static_assert(1 << kCodeBits == PayloadChannels);

// Channel 5 is binary 101: with one true it is on for bits 0 and 2 and off for the other six; with
// one false it is the other way round.
Payload codeBit(int bit, bool one) {
    Payload image{};
    for (int channel = 0; channel < PayloadChannels; ++channel)
        setChannel(image, channel, ((channel >> bit & 1) != 0) == one);
    return image;
}

// The order here is the order sent. All patterns make 1 + 256 + 256 + 1 + 1 + 1 = 516 steps; no
// pattern chosen gives an empty list, which the constructor turns into zero rounds.
QList<SelfTestStep> fullSteps(SelfTestPatterns patterns) {
    QList<SelfTestStep> steps;
    if (patterns & SelfTestPattern::AllOff)
        steps.append({SelfTestPattern::AllOff, 0, Payload{}});
    if (patterns & SelfTestPattern::WalkingOne) {
        for (int channel = 0; channel < PayloadChannels; ++channel)
            steps.append({SelfTestPattern::WalkingOne, channel, singleChannel(channel, true)});
    }
    if (patterns & SelfTestPattern::WalkingZero) {
        for (int channel = 0; channel < PayloadChannels; ++channel)
            steps.append({SelfTestPattern::WalkingZero, channel, singleChannel(channel, false)});
    }
    if (patterns & SelfTestPattern::AllOn)
        steps.append({SelfTestPattern::AllOn, 0, channelPattern(0xFF)});
    if (patterns & SelfTestPattern::Checker55)
        steps.append({SelfTestPattern::Checker55, 0, channelPattern(0x55)});
    if (patterns & SelfTestPattern::CheckerAA)
        steps.append({SelfTestPattern::CheckerAA, 0, channelPattern(0xAA)});
    return steps;
}

// One round is 1 + 8 + 8 + 1 = 18 steps. The index of a bit step is the bit's number, not a
// channel.
QList<SelfTestStep> shortSteps() {
    QList<SelfTestStep> steps{{SelfTestPattern::AllOff, 0, Payload{}}};
    for (int bit = 0; bit < kCodeBits; ++bit)
        steps.append({SelfTestPattern::BitCode, bit, codeBit(bit, true)});
    for (int bit = 0; bit < kCodeBits; ++bit)
        steps.append({SelfTestPattern::BitCodeComplement, bit, codeBit(bit, false)});
    steps.append({SelfTestPattern::AllOn, 0, channelPattern(0xFF)});
    return steps;
}

// Bit-code steps, probes and the uniform images all count as Other; only the two walking patterns
// have a kind of their own.
ChannelDiagnosis::StepKind kindOf(SelfTestPattern pattern) {
    switch (pattern) {
    case SelfTestPattern::WalkingOne:
        return ChannelDiagnosis::StepKind::WalkingOne;
    case SelfTestPattern::WalkingZero:
        return ChannelDiagnosis::StepKind::WalkingZero;
    default:
        return ChannelDiagnosis::StepKind::Other;
    }
}
} // namespace

// m_rounds reads m_fixed and m_repeat, so both must stay declared before it in the class. A repeat
// below 1 counts as 1, and the chosen patterns have no effect on the short sequence.
SelfTestPlan::SelfTestPlan(SelfTestSequence sequence, SelfTestPatterns patterns, int repeat)
    : m_sequence(sequence)
    , m_repeat(std::max(repeat, 1))
    , m_fixed(sequence == SelfTestSequence::Short ? shortSteps() : fullSteps(patterns))
    , m_rounds(m_fixed.isEmpty() ? 0 : m_repeat) {}

// A one-round short sequence plans 18 steps. If its fifth step goes unanswered, the total becomes
// 5 + 516 = 521, so the steps already run still count.
int SelfTestPlan::stepsPlanned() const {
    return m_stepsBeforeFixed + m_rounds * int(m_fixed.size()) + m_confirmationsIssued;
}

std::optional<SelfTestStep> SelfTestPlan::next() {
    // A step not yet recorded is handed out again, so a repeated call neither skips a step nor
    // takes another doubt off the stack.
    if (m_current)
        return m_current;
    // The remainder wraps to the next round: with 18 fixed steps, m_fixedDone 18 gives index 0
    // again. An empty m_fixed makes the product 0, so the remainder is not computed with a zero
    // divisor.
    if (m_fixedDone < m_rounds * int(m_fixed.size()))
        m_current = m_fixed[m_fixedDone % m_fixed.size()];
    else if (m_sequence == SelfTestSequence::Short && !m_fellBack)
        m_current = nextConfirmation();
    return m_current;
}

void SelfTestPlan::record(const std::optional<Payload>& ack) {
    if (!m_current)
        return;
    // Emptying m_current is what lets next() move on; a second record() for the same step returns
    // above without being counted.
    const SelfTestStep step = *std::exchange(m_current, std::nullopt);
    ++m_stepsDone;
    // nextConfirmation() sets m_confirming before it issues its first step, so answers to
    // confirmations do not advance the fixed sequence.
    if (!m_confirming)
        ++m_fixedDone;
    const ChannelDiagnosis::StepKind kind = kindOf(step.pattern);
    // Only a walking step's index is passed on: a bit step's index is a bit number, and a probe's
    // is the channel in doubt, not one that was walked.
    m_diagnosis.addStep(step.image, ack, kind,
                        kind == ChannelDiagnosis::StepKind::Other ? -1 : step.index);
    // m_answered serves only the confirmation's clearing of channels, which the full sequence does
    // not need.
    if (m_sequence != SelfTestSequence::Short || m_fellBack)
        return;
    if (!ack) {
        startFull();
        return;
    }
    m_answered.append(
        {ChannelDiagnosis::channelsOf(step.image), ChannelDiagnosis::channelsOf(*ack)});
}

// Runs at most once, since record() returns early when m_fellBack is set. The diagnosis is
// replaced too, so the short sequence's answers, and the missing one just added, do not count in
// the final result. m_stepsDone keeps running, and all patterns are used whatever the constructor
// was given.
void SelfTestPlan::startFull() {
    m_fellBack = true;
    m_stepsBeforeFixed = m_stepsDone;
    m_fixed = fullSteps(AllSelfTestPatterns);
    m_rounds = m_repeat;
    m_fixedDone = 0;
    m_confirming = false;
    m_confirmationsIssued = 0;
    m_doubts.clear();
    m_answered.clear();
    m_diagnosis = ChannelDiagnosis();
}

// Depth first, so a group found to hold a channel followed is narrowed before the next group
// is looked at.
std::optional<SelfTestStep> SelfTestPlan::nextConfirmation() {
    // Done once, after the last fixed step was recorded, so the statuses rest on all of its
    // answers. With no coupled channel the stack stays empty and the test is complete.
    if (!m_confirming) {
        m_confirming = true;
        QList<int> everyone(PayloadChannels);
        std::iota(everyone.begin(), everyone.end(), 0);
        // Pushed from the highest channel down because the stack is taken from its end: the lowest
        // coupled channel is settled first, walking one before walking zero.
        for (int channel = PayloadChannels - 1; channel >= 0; --channel) {
            if (m_diagnosis.result(channel).status != ChannelStatus::Coupled)
                continue;
            m_doubts.append({channel, false, everyone});
            m_doubts.append({channel, true, everyone});
        }
    }
    while (!m_doubts.isEmpty()) {
        const Doubt doubt = m_doubts.takeLast();
        // Filtered anew each time, because answers recorded since the doubt was pushed may have
        // cleared part of the group, or all of it.
        const QList<int> group = stillPossible(doubt);
        if (group.isEmpty())
            continue;
        // Marked as walked when issued, not when answered, so no other doubt walks the channel
        // again in this direction. That holds because a missing answer abandons the confirmation
        // altogether.
        if (group.size() == 1) {
            ++m_confirmationsIssued;
            const int other = group.front();
            (doubt.walkingOne ? m_walkedOne : m_walkedZero).set(std::size_t(other));
            return SelfTestStep{doubt.walkingOne ? SelfTestPattern::WalkingOne
                                                 : SelfTestPattern::WalkingZero,
                                other, singleChannel(other, doubt.walkingOne)};
        }
        // The first half is pushed last and so taken next. A group of 5 splits into 2 and 3; the
        // pair is probed now and, once the answer is in, either drops out as cleared or is split
        // again.
        const QList<int> half = group.first(group.size() / 2);
        m_doubts.append({doubt.channel, doubt.walkingOne, group.sliced(half.size())});
        m_doubts.append({doubt.channel, doubt.walkingOne, half});
        if (half.size() == 1)
            continue; // walked next: a probe of one channel is its walking step
        // The group alone set apart from the channel: an answer that shows the channel as
        // commanded clears the whole group.
        Payload probe = doubt.walkingOne ? Payload{} : channelPattern(0xFF);
        // The channel in doubt is never in the half, as stillPossible() removes it, so it keeps
        // the background level and its answer shows whether the half pulls it over.
        for (int other : half)
            setChannel(probe, other, doubt.walkingOne);
        ++m_confirmationsIssued;
        return SelfTestStep{SelfTestPattern::Probe, doubt.channel, probe};
    }
    return std::nullopt;
}

// The channels of the group the channel may still follow in the doubt's direction. The faults
// confirmed here are monotone: with more channels on, an acknowledgment shows no fewer 1s. So an
// answered step that had X on and the channel off, and showed it 0, says that X's walking-one
// step would show it 0 too: X is cleared. Likewise through 0s for walking zero.
QList<int> SelfTestPlan::stillPossible(const Doubt& doubt) const {
    const auto channel = std::size_t(doubt.channel);
    // Channels already walked in this direction need no second step, and the channel itself cannot
    // be its own partner.
    ChannelDiagnosis::Channels cleared = doubt.walkingOne ? m_walkedOne : m_walkedZero;
    cleared.set(channel);
    for (const Answered& step : m_answered) {
        // For walking one, only a step with the channel commanded off and acknowledged off is
        // evidence. If channel 5 was so while 2 and 3 were on, then 2 and 3 are cleared for it.
        if (step.commanded[channel] != !doubt.walkingOne ||
            step.acknowledged[channel] != step.commanded[channel])
            continue;
        cleared |= doubt.walkingOne ? step.commanded : ~step.commanded;
    }
    QList<int> group;
    for (int other : doubt.group) {
        if (!cleared[std::size_t(other)])
            group.append(other);
    }
    return group;
}
