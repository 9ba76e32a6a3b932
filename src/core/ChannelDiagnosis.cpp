// SPDX-License-Identifier: MIT
#include "ChannelDiagnosis.h"

ChannelDiagnosis::Channels ChannelDiagnosis::channelsOf(const Payload& image) {
    Channels channels;
    for (int channel = 0; channel < PayloadChannels; ++channel)
        channels[std::size_t(channel)] = channelOn(image, channel);
    return channels;
}

void ChannelDiagnosis::addStep(const Payload& command, const std::optional<Payload>& ack,
                               StepKind kind, int singled) {
    const Channels commanded = channelsOf(command);
    const Channels acknowledged = ack ? channelsOf(*ack) : Channels();
    for (int channel = 0; channel < PayloadChannels; ++channel) {
        Evidence& e = m_evidence[std::size_t(channel)];
        const bool on = commanded[std::size_t(channel)];
        (on ? e.commandedOne : e.commandedZero) = true;
        if (!ack)
            continue;
        const bool seen = acknowledged[std::size_t(channel)];
        if (on)
            (seen ? e.oneSeen : e.oneMissed) = true;
        else
            (seen ? e.zeroMissed : e.zeroSeen) = true;
        if (seen == on)
            continue;
        // Unlike its command: the channels commanded unlike it are the ones it may follow.
        e.suspects &= on ? ~commanded : commanded;
        const bool walkingShowsFollow =
            (kind == StepKind::WalkingOne && seen) || (kind == StepKind::WalkingZero && !seen);
        if (walkingShowsFollow && singled >= 0 && singled < PayloadChannels && singled != channel)
            e.followed.set(std::size_t(singled));
    }
}

ChannelResult ChannelDiagnosis::result(int channel) const {
    ChannelResult result{channel, ChannelStatus::Untested, {}};
    const Evidence& e = m_evidence[std::size_t(channel)];
    if (!e.commandedOne || !e.commandedZero)
        return result;
    if (e.oneMissed && !e.oneSeen) {
        result.status = ChannelStatus::StuckLow;
    } else if (e.zeroMissed && !e.zeroSeen) {
        result.status = ChannelStatus::StuckHigh;
    } else if (!(e.oneSeen || e.oneMissed) || !(e.zeroSeen || e.zeroMissed)) {
        result.status = ChannelStatus::NoAck;
    } else if (e.oneMissed || e.zeroMissed) {
        result.status = ChannelStatus::Coupled;
        Channels named = e.followed.any() ? e.followed : e.suspects;
        named.reset(std::size_t(channel));
        if (named.count() < std::size_t(PayloadChannels - 1)) {
            for (int other = 0; other < PayloadChannels; ++other) {
                if (named[std::size_t(other)])
                    result.coupledWith.append(other);
            }
        }
    } else {
        result.status = ChannelStatus::Ok;
    }
    return result;
}

ChannelResults ChannelDiagnosis::results() const {
    ChannelResults results;
    for (int channel = 0; channel < PayloadChannels; ++channel)
        results[std::size_t(channel)] = result(channel);
    return results;
}
