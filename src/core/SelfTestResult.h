// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "HidError.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>

#include <array>
#include <optional>

enum class SelfTestSequence { Full, Short };

enum class ChannelStatus { Untested, Ok, StuckLow, StuckHigh, Coupled, NoAck };

struct ChannelResult {
    int channel = 0;
    ChannelStatus status = ChannelStatus::Untested;
    QList<int> coupledWith; // the channels whose commands it follows, ascending
};

using ChannelResults = std::array<ChannelResult, PayloadChannels>;

// Round trips from a write to its step's first answer, in milliseconds.
struct LatencyStats {
    int samples = 0;
    double minMs = 0;
    double medianMs = 0;
    double p99Ms = 0; // nearest rank
    double maxMs = 0;
    QList<double> samplesMs; // in the order measured, for a histogram

    static LatencyStats fromSamples(const QList<double>& samplesMs);
};

struct SelfTestResult {
    enum class End { Completed, Stopped, Unplugged, WriteFailed };

    QDateTime started; // UTC
    QDateTime finished;
    int timeoutMs = 0;
    int repeat = 0;
    SelfTestSequence sequence = SelfTestSequence::Full;
    int steps = 0;          // steps run
    double settleMs = 0;    // the settle time in force at the end
    bool settleAuto = true; // derived from the latency rather than chosen
    ChannelResults channels{};
    int passed = 0; // channels ok
    int failed = 0; // every other channel, untested ones included
    LatencyStats latency;
    End end = End::Completed;
    HidError writeError; // WriteFailed: the write's error

    // Completed, and every channel ok.
    bool pass() const;
    // "completed", "stopped", "unplugged", "write-failed": the store's and the CLI's names.
    static QString endName(End end);
    static std::optional<End> endFromName(const QString& name);
};

Q_DECLARE_METATYPE(ChannelResults)
Q_DECLARE_METATYPE(SelfTestResult)
