// SPDX-License-Identifier: MIT
#include "RunRecord.h"

#include "StorePlatform.h"

#include <QSysInfo>

// Snapshots a finished self-test with its board, host and tool for storing, and derives the key
// that identifies the board.
RunRecord RunRecord::here(const SelfTestResult& result, const DeviceEntry& board,
                          const QString& toolName, const QString& toolVersion, const QString& note,
                          bool recordOperator) {
    RunRecord record;
    record.result = result;
    // The individual samples are dropped from the copy only; the caller's result keeps them.
    record.result.latency.samplesMs.clear();
    record.board = board;
    record.station = QSysInfo::machineHostName();
    record.operatorName = recordOperator ? StorePlatform::loginName() : QString();
    record.toolName = toolName;
    record.toolVersion = toolVersion;
    record.note = note;
    return record;
}

// A board with serial A1 on port 3-2 gives serial:A1; without the serial it gives port:3-2.
QString RunRecord::boardKey() const {
    if (!board.serialNumber.isEmpty())
        return QStringLiteral("serial:") + board.serialNumber;
    if (!board.physicalPort.isEmpty())
        return QStringLiteral("port:") + board.physicalPort;
    return board.path;
}
