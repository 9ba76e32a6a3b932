// SPDX-License-Identifier: MIT
#include "ChannelDiagnosis.h"

#include <utility>

// Channel n is bit n % 8 of byte n / 8: eight bytes read little-endian are 64 channels in
// order, so the image goes in a word at a time.
ChannelDiagnosis::Channels ChannelDiagnosis::channelsOf(const Payload& image) {
    static_assert(PayloadChannels % 64 == 0);
    Channels channels;
    for (int word = PayloadChannels / 64 - 1; word >= 0; --word) {
        quint64 bits = 0;
        for (int byte = 7; byte >= 0; --byte)
            bits = bits << 8 | image[std::size_t(word * 8 + byte)];
        channels <<= 64;
        channels |= Channels(bits);
    }
    return channels;
}

void ChannelDiagnosis::addStep(const Payload& command, const std::optional<Payload>& ack,
                               StepKind kind, int singled) {
    const Channels commanded = channelsOf(command);
    const Channels acknowledged = ack ? channelsOf(*ack) : Channels();
    for (int channel = 0; channel < PayloadChannels; ++channel) {
        Evidence& e = m_evidence[std::size_t(channel)];
        if (noteStep(e, commanded, acknowledged, ack.has_value(), kind, singled, channel))
            m_changed.set(std::size_t(channel));
    }
}

namespace {
// Sets a flag that only ever goes up; says whether it just did.
bool raise(bool& flag) {
    return !std::exchange(flag, true);
}
} // namespace

// Returns whether the channel's evidence changed.
bool ChannelDiagnosis::noteStep(Evidence& e, const Channels& commanded,
                                const Channels& acknowledged, bool answered, StepKind kind,
                                int singled, int channel) {
    const bool on = commanded[std::size_t(channel)];
    bool changed = raise(on ? e.commandedOne : e.commandedZero);
    if (!answered)
        return changed;
    const bool seen = acknowledged[std::size_t(channel)];
    if (on)
        changed |= raise(seen ? e.oneSeen : e.oneMissed);
    else
        changed |= raise(seen ? e.zeroMissed : e.zeroSeen);
    if (seen == on)
        return changed;
    // Unlike its command: the channels commanded unlike it are the ones it may follow.
    e.suspects &= on ? ~commanded : commanded;
    const bool walkingShowsFollow =
        (kind == StepKind::WalkingOne && seen) || (kind == StepKind::WalkingZero && !seen);
    if (walkingShowsFollow && singled >= 0 && singled < PayloadChannels && singled != channel)
        e.followed.set(std::size_t(singled));
    return true;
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

ChannelDiagnosis::Channels ChannelDiagnosis::takeChanged() {
    return std::exchange(m_changed, Channels());
}

ChannelResults ChannelDiagnosis::results() const {
    ChannelResults results;
    for (int channel = 0; channel < PayloadChannels; ++channel)
        results[std::size_t(channel)] = result(channel);
    return results;
}
