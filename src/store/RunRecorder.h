// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestReport.h"
#include "SelfTestResult.h"
#include "StoreConfig.h"

#include <QByteArray>
#include <QString>

// A finished self-test recorded as trellane-cli records it, and its JSON report saying whether
// it was: what the command line and the library share.
namespace RunRecorder {
struct Recording {
    bool asked = true; // false: recording was turned off
    bool recorded = false;
    qint64 runId = 0;
    QString error; // why it was not recorded
};

// Records the run in `storeText` (a file or a postgresql:// address), else the configuration's
// store, else the default file. A store that fails costs the run nothing but the Recording's
// error. The run is recorded with the identity's note.
Recording record(const SelfTestResult& result, const ReportIdentity& identity,
                 const StoreConfig& config, const QString& storeText);
// SelfTestReport::toJson with "recorded" and "runId", or "recordError" when recording was asked
// for and failed; indented.
QByteArray jsonReport(const SelfTestResult& result, const ReportIdentity& identity,
                      const Recording& recording);
} // namespace RunRecorder
