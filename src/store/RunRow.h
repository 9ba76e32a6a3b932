// SPDX-License-Identifier: MIT
#pragma once

#include "RunRecord.h"

#include <QLatin1StringView>
#include <QVariantList>

class QSqlRecord;

// One run as a row of the store's runs table. A row read back is outside input: whatever its
// columns hold, the run read from it has 256 channels, each status one of ours and each
// coupling a channel.
namespace RunRow {
inline constexpr QLatin1StringView Columns{
    "id, board_key, board_serial, board_port, board_path, board_product, station, operator, "
    "tool_name, tool_version, sequence, timeout_ms, repeat_count, steps, settle_ms, settle_auto, "
    "started_ms, finished_ms, end_kind, write_error, verdict, passed, failed, latency_samples, "
    "latency_min_ms, latency_median_ms, latency_p99_ms, latency_max_ms, channel_status, coupled, "
    "note"};
inline constexpr int ColumnCount = 31;

// The values of every column but id, in the order of Columns.
QVariantList values(const RunRecord& run);
// The run of a row of every column, id first.
RunRecord read(const QSqlRecord& row);
} // namespace RunRow
