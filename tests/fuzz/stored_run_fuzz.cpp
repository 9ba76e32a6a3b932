// SPDX-License-Identifier: MIT
// A run as read back from the store (RunRow::read, what ResultStore calls on each row): the
// input is the row's columns, cut at each zero byte, the first byte of each choosing how the
// database hands it over (text, integer, real or NULL). A row written by someone else must
// still read as a run of 256 channels whose statuses and couplings are ours, that a second trip
// through the store keeps as read.
#include "FuzzCheck.h"
#include "RunRow.h"
#include "SelfTestReport.h"

#include <QSqlField>
#include <QSqlRecord>

#include <algorithm>
#include <cstring>

using FuzzCheck::require;

namespace {
QVariant column(const QByteArray& piece) {
    if (piece.isEmpty())
        return QVariant(QString());
    const QByteArray rest = piece.mid(1);
    switch (static_cast<unsigned char>(piece[0]) >> 6) {
    case 0:
        return QString::fromUtf8(rest);
    case 1:
        return rest.toLongLong();
    case 2: {
        double value = 0;
        std::memcpy(&value, rest.constData(), std::min<size_t>(sizeof value, size_t(rest.size())));
        return value;
    }
    default:
        return QVariant();
    }
}

QSqlRecord record(const QVariantList& values) {
    QSqlRecord row;
    for (qsizetype i = 0; i < values.size(); ++i) {
        QSqlField field(QStringLiteral("c%1").arg(i), values[i].metaType());
        field.setValue(values[i]);
        row.append(field);
    }
    return row;
}

void checkRun(const RunRecord& run) {
    for (int n = 0; n < PayloadChannels; ++n) {
        const ChannelResult& channel = run.result.channels[size_t(n)];
        require(channel.channel == n, "channel n in its place");
        require(channel.status >= ChannelStatus::Untested && channel.status <= ChannelStatus::NoAck,
                "one of our statuses");
        const QList<int>& with = channel.coupledWith;
        require(std::all_of(with.begin(), with.end(),
                            [](int other) { return other >= 0 && other < PayloadChannels; }),
                "couplings are channels");
        require(std::is_sorted(with.begin(), with.end()) &&
                    std::adjacent_find(with.begin(), with.end()) == with.end(),
                "couplings ascending, each once");
    }
}

bool sameChannels(const RunRecord& a, const RunRecord& b) {
    for (int n = 0; n < PayloadChannels; ++n) {
        const ChannelResult& x = a.result.channels[size_t(n)];
        const ChannelResult& y = b.result.channels[size_t(n)];
        if (x.status != y.status || x.coupledWith != y.coupledWith)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QVariantList values;
    for (const QByteArray& piece : FuzzCheck::pieces(data, size).mid(0, RunRow::ColumnCount))
        values.append(column(piece));
    while (values.size() < RunRow::ColumnCount)
        values.append(QVariant());
    const RunRecord run = RunRow::read(record(values));
    checkRun(run);

    // What the history and the reports say of each channel. (The reports themselves are left
    // out: writing 256 channels as JSON and CSV took nine tenths of each run's time.)
    for (const ChannelResult& channel : run.result.channels)
        SelfTestReport::diagnosis(channel);

    // Stored again and read back: the same run.
    QVariantList again = RunRow::values(run);
    again.prepend(run.id);
    const RunRecord reread = RunRow::read(record(again));
    require(sameChannels(run, reread), "the channels survive a second trip");
    require(reread.board.serialNumber == run.board.serialNumber && reread.note == run.note &&
                reread.result.end == run.result.end &&
                reread.result.sequence == run.result.sequence,
            "the run survives a second trip");
    return 0;
}
