// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceEntry.h"
#include "SelfTestResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Who ran a self-test, and on which board: the head of every report.
struct ReportIdentity {
    QString toolName;
    QString toolVersion;
    DeviceEntry board;
    // What the user typed for the run (a lot or work-order number); empty when nothing.
    QString note = {};
};

// One board of a self-test run over several boards at once: its name (as in the service's
// topics), who ran it on which board, and its result; or why it could not be tested.
struct BoardReport {
    QString name;
    ReportIdentity identity;
    std::optional<SelfTestResult> result;
    QString untested; // without a result: "busy", "not-found", "open-failed", "lock-failed"
    QString error;    // without a result: the reason, as said to the user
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
// Several boards: one testsuite each, named selftest.NAME, in a testsuites document. A run that
// did not complete adds a test case "run" with an error of its end ("unplugged"); a board that
// could not be tested is a suite of one test case "board" with an error of its reason.
QByteArray toJUnit(const QList<BoardReport>& boards);
// Several boards: board,channel,status,coupled_with,note; a board that could not be tested has
// one row, its channel empty and its reason as the status.
QByteArray toCsv(const QList<BoardReport>& boards);
// "full" or "short".
QString sequenceName(SelfTestSequence sequence);
// The diagnosis of one channel in a sentence: "stuck-low", "coupled with 3, 64".
QString diagnosis(const ChannelResult& channel);
} // namespace SelfTestReport
