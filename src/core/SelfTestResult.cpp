// SPDX-License-Identifier: MIT
#include "SelfTestResult.h"

#include <algorithm>
#include <cmath>

// The samples are kept in the order given, and a copy is sorted for the figures. Without samples
// the function returns early, as front() and back() need an element; samples is then 0, which is
// how a reader knows the figures mean nothing.
LatencyStats LatencyStats::fromSamples(const QList<double>& samplesMs) {
    LatencyStats stats;
    stats.samplesMs = samplesMs;
    stats.samples = int(samplesMs.size());
    if (samplesMs.isEmpty())
        return stats;
    QList<double> sorted = samplesMs;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype n = sorted.size();
    stats.minMs = sorted.front();
    stats.maxMs = sorted.back();
    // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3.
    stats.medianMs = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    // Nearest rank, counted from 1: 150 samples give 148.5, rounded up to 149, hence index 148.
    // With 10 samples the rank is 10, so the p99 is the maximum.
    const auto rank = qsizetype(std::ceil(0.99 * double(n)));
    stats.p99Ms = sorted[std::clamp<qsizetype>(rank - 1, 0, n - 1)];
    return stats;
}

// A run that ended early does not pass, even when every channel is Ok so far.
bool SelfTestResult::pass() const {
    return end == End::Completed && std::all_of(channels.begin(), channels.end(), [](auto& c) {
               return c.status == ChannelStatus::Ok;
           });
}

QString SelfTestResult::endName(End end) {
    switch (end) {
    case End::Completed:
        return QStringLiteral("completed");
    case End::Stopped:
        return QStringLiteral("stopped");
    case End::Unplugged:
        return QStringLiteral("unplugged");
    case End::WriteFailed:
        return QStringLiteral("write-failed");
    }
    return {};
}

// Searches by endName(), so the words are kept in one place. A new End must be added to this list,
// or its name will not be recognised. The match is case-sensitive, and an unknown name gives
// nothing.
std::optional<SelfTestResult::End> SelfTestResult::endFromName(const QString& name) {
    for (End end : {End::Completed, End::Stopped, End::Unplugged, End::WriteFailed}) {
        if (name == endName(end))
            return end;
    }
    return std::nullopt;
}
