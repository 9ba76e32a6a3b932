// SPDX-License-Identifier: MIT
#pragma once

#include "Payload.h"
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

    // singled: the channel a walking step sets apart; ack: the last acknowledgment the step
    // saw, nothing when it saw none.
    void addStep(const Payload& command, const std::optional<Payload>& ack,
                 StepKind kind = StepKind::Other, int singled = -1);
    ChannelResult result(int channel) const;
    ChannelResults results() const;

    using Channels = std::bitset<PayloadChannels>;
    // The channels whose evidence changed since the last call: only their status can have.
    Channels takeChanged();

private:
    struct Evidence {
        bool commandedOne = false;
        bool commandedZero = false;
        bool oneSeen = false;    // acknowledged 1 when commanded 1
        bool oneMissed = false;  // acknowledged 0 when commanded 1
        bool zeroSeen = false;   // acknowledged 0 when commanded 0
        bool zeroMissed = false; // acknowledged 1 when commanded 0
        Channels followed;       // named by walking steps
        Channels suspects = Channels().set();
    };
    static Channels channelsOf(const Payload& image);
    static bool noteStep(Evidence& e, const Channels& commanded, const Channels& acknowledged,
                         bool answered, StepKind kind, int singled, int channel);

    std::array<Evidence, PayloadChannels> m_evidence{};
    Channels m_changed;
};
