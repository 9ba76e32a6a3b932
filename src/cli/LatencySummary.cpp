// SPDX-License-Identifier: MIT
#include "LatencySummary.h"

#include "CliWording.h"

#include <algorithm>
#include <cmath>

// Sorts the samples once, when the object is built, and reads each figure by its position in that
// order. The getters therefore depend on no call order and never change the samples. Without
// samples the figures are 0.0 and the histogram has no lines.
LatencySummary::LatencySummary(QList<double> samplesMs)
    : m_sorted(std::move(samplesMs)) {
    std::sort(m_sorted.begin(), m_sorted.end());
}

double LatencySummary::minMs() const {
    return m_sorted.isEmpty() ? 0.0 : m_sorted.first();
}

double LatencySummary::maxMs() const {
    return m_sorted.isEmpty() ? 0.0 : m_sorted.last();
}

double LatencySummary::medianMs() const {
    const qsizetype n = m_sorted.size();
    if (n == 0)
        return 0.0;
    return n % 2 ? m_sorted[n / 2] : (m_sorted[n / 2 - 1] + m_sorted[n / 2]) / 2.0;
}

double LatencySummary::p99Ms() const {
    const qsizetype n = m_sorted.size();
    if (n == 0)
        return 0.0;
    // Ranks count from 1: 150 samples give ceil(148.5) = 149, so index 148, and 10 samples give
    // rank 10, the maximum.
    const auto rank = static_cast<qsizetype>(std::ceil(0.99 * static_cast<double>(n)));
    return m_sorted[std::clamp<qsizetype>(rank, 1, n) - 1];
}

QStringList LatencySummary::histogram(int bins, int barWidth) const {
    QStringList lines;
    if (m_sorted.isEmpty() || bins < 1)
        return lines;
    const double low = minMs();
    const double width = (maxMs() - low) / bins;
    // Equal samples make the width 0; one bin then takes them all and nothing is divided by zero.
    if (width <= 0.0)
        bins = 1;
    QList<int> counts(bins, 0);
    for (double sample : m_sorted) {
        const int bin = width > 0.0 ? static_cast<int>((sample - low) / width) : 0;
        // The maximum falls just past the last bin: from 1 to 11 in 10 bins, 11 gives bin 10,
        // which is pulled back to 9.
        ++counts[std::min(bin, bins - 1)];
    }
    const int most = *std::max_element(counts.begin(), counts.end());
    for (int i = 0; i < bins; ++i) {
        const double from = low + width * i;
        const double to = width > 0.0 ? low + width * (i + 1) : low;
        // A bin with samples always shows at least one mark.
        const int bar = counts[i] == 0 ? 0 : std::max(1, counts[i] * barWidth / most);
        lines.append(QStringLiteral("%1 - %2 ms %3 %4")
                         .arg(CliWording::decimal(from, 3, 8), CliWording::decimal(to, 3, 8))
                         .arg(QString(bar, QLatin1Char('#')), -barWidth)
                         .arg(counts[i]));
    }
    return lines;
}
