// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestReport.h"
#include "SelfTestResult.h"

#include <QList>
#include <QString>

// The self-test's report as a PDF page (more when many channels fail): the board's identity,
// the dates and the tool's version, the verdict banner, the grid, the faulty channels and a
// latency histogram.
class SelfTestPdf {
public:
    static bool write(const QString& fileName, const SelfTestResult& result,
                      const ReportIdentity& identity, QString* error);

    // Latency samples counted into `bins` equal bins between the smallest and largest.
    static QList<int> histogram(const QList<double>& samplesMs, int bins);
};
