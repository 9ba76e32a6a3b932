// SPDX-License-Identifier: MIT
#include "ChannelDiagnosis.h"

#include <QtEndian>

#include <utility>

// Channel n is bit n % 8 of byte n / 8: eight bytes read little-endian are 64 channels in
// order, so the image goes in a word at a time.
ChannelDiagnosis::Channels ChannelDiagnosis::channelsOf(const Payload& image) {
    static_assert(PayloadChannels % 64 == 0);
    Channels channels;
    for (int word = PayloadChannels / 64 - 1; word >= 0; --word) {
        channels <<= 64;
        channels |= Channels(qFromLittleEndian<quint64>(image.data() + word * 8));
    }
    return channels;
}

std::array<ChannelDiagnosis::Channels, PayloadChannels> ChannelDiagnosis::allSuspects() {
    std::array<Channels, PayloadChannels> all;
    all.fill(Channels().set());
    return all;
}

namespace {
// Raises the flags of `now` in `flags`; the channels whose flag just went up.
ChannelDiagnosis::Channels raise(ChannelDiagnosis::Channels& flags,
                                 const ChannelDiagnosis::Channels& now) {
    const ChannelDiagnosis::Channels risen = now & ~flags;
    flags |= now;
    return risen;
}
} // namespace

// The flags go a whole board at a time; only the channels shown unlike their command, rarely
// more than a few, need a look of their own.
void ChannelDiagnosis::addStep(const Payload& command, const std::optional<Payload>& ack,
                               StepKind kind, int singled) {
    const Channels commanded = channelsOf(command);
    Channels changed = raise(m_commandedOne, commanded) | raise(m_commandedZero, ~commanded);
    if (!ack) {
        m_changed |= changed;
        return;
    }
    const Channels acknowledged = channelsOf(*ack);
    const Channels oneMissed = commanded & ~acknowledged;
    const Channels zeroMissed = ~commanded & acknowledged;
    m_oneMissedTwice |= m_oneMissed & oneMissed;
    m_zeroMissedTwice |= m_zeroMissed & zeroMissed;
    changed |= raise(m_oneSeen, commanded & acknowledged);
    changed |= raise(m_oneMissed, oneMissed);
    changed |= raise(m_zeroSeen, ~commanded & ~acknowledged);
    changed |= raise(m_zeroMissed, zeroMissed);

    const Channels unlike = oneMissed | zeroMissed;
    changed |= unlike;
    const bool walkingStep = kind != StepKind::Other && singled >= 0 && singled < PayloadChannels;
    for (std::size_t channel = unlike._Find_first(); channel < unlike.size();
         channel = unlike._Find_next(channel)) {
        const bool on = commanded[channel];
        const bool seen = acknowledged[channel];
        // Unlike its command: the channels commanded unlike it are the ones it may follow.
        m_suspects[channel] &= on ? ~commanded : commanded;
        const bool walkingShowsFollow =
            (kind == StepKind::WalkingOne && seen) || (kind == StepKind::WalkingZero && !seen);
        if (walkingStep && walkingShowsFollow && std::size_t(singled) != channel)
            m_followed[channel].set(std::size_t(singled));
    }
    m_changed |= changed;
}

ChannelResult ChannelDiagnosis::result(int channel) const {
    ChannelResult result{channel, ChannelStatus::Untested, {}};
    if (channel < 0 || channel >= PayloadChannels)
        return result;
    const auto c = std::size_t(channel);
    if (!m_commandedOne[c] || !m_commandedZero[c])
        return result;
    if (m_oneMissed[c] && !m_oneSeen[c]) {
        result.status = ChannelStatus::StuckLow;
    } else if (m_zeroMissed[c] && !m_zeroSeen[c]) {
        result.status = ChannelStatus::StuckHigh;
    } else if (!(m_oneSeen[c] || m_oneMissed[c]) || !(m_zeroSeen[c] || m_zeroMissed[c])) {
        result.status = ChannelStatus::NoAck;
    } else if (m_oneMissed[c] || m_zeroMissed[c]) {
        result.status = ChannelStatus::Coupled;
        Channels named = m_followed[c].any() ? m_followed[c] : m_suspects[c];
        named.reset(c);
        if (named.count() < std::size_t(PayloadChannels - 1)) {
            for (std::size_t other = named._Find_first(); other < named.size();
                 other = named._Find_next(other))
                result.coupledWith.append(int(other));
        }
    } else {
        result.status = ChannelStatus::Ok;
    }
    return result;
}

ChannelDiagnosis::Channels ChannelDiagnosis::takeChanged() {
    return std::exchange(m_changed, Channels());
}

ChannelDiagnosis::Channels ChannelDiagnosis::provenStuck() const {
    return (m_oneMissedTwice & ~m_oneSeen) | (m_zeroMissedTwice & ~m_zeroSeen);
}

ChannelResults ChannelDiagnosis::results() const {
    ChannelResults results;
    for (int channel = 0; channel < PayloadChannels; ++channel)
        results[std::size_t(channel)] = result(channel);
    return results;
}
