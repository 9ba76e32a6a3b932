// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "SelfTestResult.h"

#include <array>
#include <bitset>
#include <optional>

// What the self-test's steps showed of each channel, and the status that makes.
//
// Only steps that got an acknowledgment count as evidence; a step that got none (timed out,
// dropped) accuses nobody, so one lost acknowledgment cannot fail a channel that other steps
// or repeats show working. Per channel, first match wins:
//   stuck-low   acknowledged steps commanded it 1, and none showed it 1;
//   stuck-high  acknowledged steps commanded it 0, and none showed it 0;
//   no-ack      no acknowledged step commanded it 1, or none commanded it 0;
//   coupled     it showed both states, but some acknowledged step showed it unlike its command:
//               it follows the channels X whose walking-one step showed it 1, or whose
//               walking-zero step showed it 0; without those steps, the channels commanded
//               unlike it in every such step;
//   ok          every acknowledged step showed it as commanded.
// Stuck channels are judged before coupling, so a stuck channel is never called coupled.
// A channel stays untested until steps have commanded it both 0 and 1.
class ChannelDiagnosis {
public:
    enum class StepKind { Other, WalkingOne, WalkingZero };
    using Channels = std::bitset<PayloadChannels>;

    static Channels channelsOf(const Payload& image);

    // singled: the channel a walking step sets apart; ack: the last acknowledgment the step
    // saw, nothing when it saw none.
    void addStep(const Payload& command, const std::optional<Payload>& ack,
                 StepKind kind = StepKind::Other, int singled = -1);
    ChannelResult result(int channel) const;
    ChannelResults results() const;

    // The channels whose evidence changed since the last call: only their status can have.
    Channels takeChanged();

    // Channels the answers have already shown stuck beyond doubt: commanded 1 at least twice
    // and never read 1, or commanded 0 at least twice and never read 0. Nothing later can
    // clear them of it but an answer that shows the other state.
    Channels provenStuck() const;

private:
    // Each set holds one flag for every channel.
    Channels m_commandedOne;
    Channels m_commandedZero;
    Channels m_oneSeen;    // acknowledged 1 when commanded 1
    Channels m_oneMissed;  // acknowledged 0 when commanded 1
    Channels m_zeroSeen;   // acknowledged 0 when commanded 0
    Channels m_zeroMissed; // acknowledged 1 when commanded 0
    Channels m_oneMissedTwice;
    Channels m_zeroMissedTwice;
    std::array<Channels, PayloadChannels> m_followed{}; // named by walking steps
    std::array<Channels, PayloadChannels> m_suspects = allSuspects();
    Channels m_changed = Channels().set(); // at first, every channel is to be shown

    static std::array<Channels, PayloadChannels> allSuspects();
};
