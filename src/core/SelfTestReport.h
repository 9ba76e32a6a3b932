// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceEntry.h"
#include "SelfTestResult.h"

#include <QByteArray>
#include <QString>

// Who ran a self-test, and on which board: the head of every report.
struct ReportIdentity {
    QString toolName;
    QString toolVersion;
    DeviceEntry board;
    // What the user typed for the run (a lot or work-order number); empty when nothing.
    QString note = {};
};

// A self-test's result as files for people and CI: JSON, JUnit XML and CSV.
namespace SelfTestReport {
// "ok", "stuck-low", "stuck-high", "coupled", "no-ack", and "untested" for a channel a stopped
// test did not reach.
QString statusName(ChannelStatus status);

// Keys: tool{name,version}, board{path,serial,product,port}, started, finished (ISO 8601 UTC),
// timeoutMs, repeat, sequence ("full"/"short"), steps (run), settleMs (in force at the end),
// settleAuto (derived from the answer time rather than chosen), result ("pass"/"fail"), passed,
// failed, channels[{channel, status, coupledWith[]}], latencyMs{min,median,p99,max} (null without
// samples), note (the identity's, "" when none).
QByteArray toJson(const SelfTestResult& result, const ReportIdentity& identity);
// One testsuite "selftest", one testcase "channel N" each; every channel not ok carries a
// failure element whose type is its status and whose message is its diagnosis. The tool, board
// and settings, and the note, are properties of the suite.
QByteArray toJUnit(const SelfTestResult& result, const ReportIdentity& identity);
// channel,status,coupled_with,note (coupled_with: channels joined by ' '; note: the run's, the
// same on every row, quoted as RFC 4180 quotes a field).
QByteArray toCsv(const SelfTestResult& result, const QString& note = {});
// "full" or "short".
QString sequenceName(SelfTestSequence sequence);
// The diagnosis of one channel in a sentence: "stuck-low", "coupled with 3, 64".
QString diagnosis(const ChannelResult& channel);
} // namespace SelfTestReport
