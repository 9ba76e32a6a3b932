// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QStringList>

// Round-trip times in milliseconds: min, median, p99 (nearest rank), max, and a text histogram.
class LatencySummary {
public:
    explicit LatencySummary(QList<double> samplesMs);

    int samples() const { return static_cast<int>(m_sorted.size()); }
    double minMs() const;
    double medianMs() const; // the mean of the two middle samples for an even count
    double p99Ms() const;
    double maxMs() const;

    // Equal-width bins from min to max, one line each: range, bar, count.
    QStringList histogram(int bins = 10, int barWidth = 40) const;

private:
    QList<double> m_sorted;
};
