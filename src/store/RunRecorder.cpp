// SPDX-License-Identifier: MIT
#include "RunRecorder.h"

#include "ResultStore.h"
#include "RunRecord.h"
#include "StoreLocation.h"

#include <QJsonDocument>
#include <QJsonObject>

// Resolves where a run belongs, stores it, and folds the outcome into the JSON report. The
// Recording carries that outcome from record to jsonReport, so a failed store still leaves a
// report to print.
RunRecorder::Recording RunRecorder::record(const SelfTestResult& result,
                                           const ReportIdentity& identity,
                                           const StoreConfig& config, const QString& storeText) {
    Recording recording;
    const auto location = config.location(storeText, &recording.error);
    // The reason is already in the Recording's error, and recorded stays false.
    if (!location)
        return recording;
    ResultStore store(*location);
    // Not const: the store gives the run its id, which is read back below.
    RunRecord run = RunRecord::here(result, identity.board, identity.toolName, identity.toolVersion,
                                    identity.note, config.recordOperator);
    recording.recorded = store.record(run);
    recording.runId = run.id;
    recording.error = store.errorString();
    return recording;
}

QByteArray RunRecorder::jsonReport(const SelfTestResult& result, const ReportIdentity& identity,
                                   const Recording& recording) {
    // The finished JSON is parsed again so that fields can be added at its top level.
    QJsonObject report = QJsonDocument::fromJson(SelfTestReport::toJson(result, identity)).object();
    report.insert(QStringLiteral("recorded"), recording.recorded);
    // When recording was turned off, the report says just "recorded": false, with no error.
    if (recording.recorded)
        report.insert(QStringLiteral("runId"), recording.runId);
    else if (recording.asked)
        report.insert(QStringLiteral("recordError"), recording.error);
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}
