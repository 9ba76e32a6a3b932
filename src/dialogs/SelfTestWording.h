// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTest.h"
#include "SelfTestResult.h"

#include <QString>

class QFontMetrics;

// The French words the self-test dialog and its PDF report share, so both say the same.
class SelfTestWording {
public:
    // "bloquée à 0", "couplée à 41, 42", ...
    static QString status(const ChannelResult& channel);
    // "Voie 17 : bloquée à 0"
    static QString diagnosis(const ChannelResult& channel);
    static QString patternName(SelfTestPattern pattern);
    // The step in progress: the pattern, and for the walking patterns the channel.
    static QString stepName(SelfTestPattern pattern, int indexInPattern);
    static QString verdict(const SelfTestResult& result); // "RÉUSSI" / "ÉCHEC"
    static QString summary(const SelfTestResult& result); // "254/256 voies OK"
    // "Séquence courte : 19 étapes, stabilisation 1,00 ms (auto)"
    static QString sequence(const SelfTestResult& result);
    static QString latency(const LatencyStats& stats);
    // Why the test ended early; empty when it ran to its end.
    static QString endReason(const SelfTestResult& result);
    // Three decimals, French style: "0,017 ms". The window's one format for a latency.
    static QString milliseconds(double ms);
    // The faulty channels in words, as many as fit maxWidth pixels of font over maxLines lines,
    // then how many more: "Voies en défaut : 17 bloquée à 0 ; 40 couplée à 41". Empty when no
    // channel has a fault.
    static QString faultyChannels(const SelfTestResult& result, const QFontMetrics& font,
                                  int maxWidth, int maxLines);
};
