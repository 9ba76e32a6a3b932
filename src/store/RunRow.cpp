// SPDX-License-Identifier: MIT
#include "RunRow.h"

#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace {
// Translates a run to and from one flat database row. On the way out, values packs the per-channel
// statuses into a string with one letter per channel and the couplings into a short text; on the
// way in, read unpacks both. The two functions work by position, so they must follow the same
// column order as Columns, where id comes first and is absent from values. Each letter written by
// statusCode has to be understood by statusFromCode, and unknown or missing input falls back to a
// default instead of failing.
char statusCode(ChannelStatus status) {
    switch (status) {
    case ChannelStatus::Untested:
        return 'u';
    case ChannelStatus::Ok:
        return 'o';
    case ChannelStatus::StuckLow:
        return 'l';
    case ChannelStatus::StuckHigh:
        return 'h';
    case ChannelStatus::Coupled:
        return 'c';
    case ChannelStatus::NoAck:
        return 'n';
    }
    // Reached only by a value outside the enumeration; it is stored as untested.
    return 'u';
}

// Unknown letters read as untested, so a damaged row cannot yield a status outside the
// enumeration.
ChannelStatus statusFromCode(QChar code) {
    switch (code.unicode()) {
    case 'o':
        return ChannelStatus::Ok;
    case 'l':
        return ChannelStatus::StuckLow;
    case 'h':
        return ChannelStatus::StuckHigh;
    case 'c':
        return ChannelStatus::Coupled;
    case 'n':
        return ChannelStatus::NoAck;
    default:
        return ChannelStatus::Untested;
    }
}

// "40:3 5;41:3": each coupled channel and the channels it follows.
QString couplingText(const ChannelResults& channels) {
    QStringList parts;
    for (const ChannelResult& channel : channels) {
        // Channels without couplings are left out, so a run without any gives an empty text.
        if (channel.coupledWith.isEmpty())
            continue;
        QStringList with;
        for (int other : channel.coupledWith)
            with.append(QString::number(other));
        parts.append(QString::number(channel.channel) + QLatin1Char(':') +
                     with.join(QLatin1Char(' ')));
    }
    return parts.join(QLatin1Char(';'));
}

void readCouplings(const QString& text, ChannelResults& channels) {
    // "40:3 5;41:3" splits into "40:3" and "41:3"; the first adds 3 and 5 to channel 40, the
    // second adds 3 to channel 41.
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList halves = part.split(QLatin1Char(':'));
        bool ok = false;
        const int channel = halves.value(0).toInt(&ok);
        // The range check guards the array index below. A part without exactly one colon is
        // skipped whole, and the parts after it are still read.
        if (!ok || halves.size() != 2 || channel < 0 || channel >= PayloadChannels)
            continue;
        for (const QString& other : halves[1].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A bad number drops only itself: "40:3 x 999" still couples 40 with 3.
            const int n = other.toInt(&ok);
            if (ok && n >= 0 && n < PayloadChannels)
                channels[size_t(channel)].coupledWith.append(n);
        }
    }
    // Ascending and each once, as a test finds them, whatever order the row had.
    for (ChannelResult& channel : channels) {
        QList<int>& with = channel.coupledWith;
        // std::unique removes only neighbouring duplicates, so the sort must come first: 5 3 5
        // becomes 3 5 5, then 3 5.
        std::sort(with.begin(), with.end());
        with.erase(std::unique(with.begin(), with.end()), with.end());
    }
}

} // namespace

namespace RunRow {

// Gives 30 values, one fewer than ColumnCount. A column added here needs the same place in Columns
// and a matching next() in read.
QVariantList values(const RunRecord& run) {
    const SelfTestResult& r = run.result;
    // Starts with every channel untested, so the string has its full length even if a channel is
    // never filled in.
    QString codes(PayloadChannels, QLatin1Char('u'));
    for (const ChannelResult& channel : r.channels) {
        // The letter's place comes from the channel's own number, not its place in the array; a
        // number out of range is left out.
        if (channel.channel >= 0 && channel.channel < PayloadChannels)
            codes[channel.channel] = QLatin1Char(statusCode(channel.status));
    }
    return {run.boardKey(),
            run.board.serialNumber,
            run.board.physicalPort,
            run.board.path,
            run.board.product,
            run.station,
            run.operatorName,
            run.toolName,
            run.toolVersion,
            r.sequence == SelfTestSequence::Short ? QStringLiteral("short")
                                                  : QStringLiteral("full"),
            r.timeoutMs,
            r.repeat,
            r.steps,
            r.settleMs,
            r.settleAuto ? 1 : 0,
            r.started.toMSecsSinceEpoch(),
            r.finished.toMSecsSinceEpoch(),
            SelfTestResult::endName(r.end),
            int(r.writeError.code()), // the column is a signed integer
            r.pass() ? QStringLiteral("pass") : QStringLiteral("fail"),
            r.passed,
            r.failed,
            r.latency.samples,
            r.latency.minMs,
            r.latency.medianMs,
            r.latency.p99Ms,
            r.latency.maxMs,
            codes,
            couplingText(r.channels),
            run.note};
}

RunRecord read(const QSqlRecord& row) {
    RunRecord run;
    int i = 0;
    // Each call moves to the next column, so the order of the statements below is the order of the
    // columns. Past the last column QSqlRecord gives an invalid variant, which converts to zero or
    // empty text.
    const auto next = [&row, &i] { return row.value(i++); };
    run.id = next().toLongLong();
    // The value is discarded, but the call must stay or every later field would read the column
    // before its own.
    next(); // board_key: derived
    run.board.serialNumber = next().toString();
    run.board.physicalPort = next().toString();
    run.board.path = next().toString();
    run.board.product = next().toString();
    // Not a column: it is set for every run read back.
    run.board.isBoard = true;
    run.station = next().toString();
    run.operatorName = next().toString();
    run.toolName = next().toString();
    run.toolVersion = next().toString();
    SelfTestResult& r = run.result;
    // Any text other than "short" counts as the full sequence.
    r.sequence = next().toString() == QLatin1String("short") ? SelfTestSequence::Short
                                                             : SelfTestSequence::Full;
    r.timeoutMs = next().toInt();
    r.repeat = next().toInt();
    r.steps = next().toInt();
    r.settleMs = next().toDouble();
    r.settleAuto = next().toInt() != 0;
    // Milliseconds since the epoch name the same instant in any time zone; the times come back in
    // UTC.
    r.started = QDateTime::fromMSecsSinceEpoch(next().toLongLong(), Qt::UTC);
    r.finished = QDateTime::fromMSecsSinceEpoch(next().toLongLong(), Qt::UTC);
    // An end name that is not recognised becomes Completed.
    r.end = SelfTestResult::endFromName(next().toString()).value_or(SelfTestResult::End::Completed);
    // Undoes the signed cast in values: code 4294967295 is stored as -1 and becomes 4294967295
    // again here.
    r.writeError = HidError::fromSystem(quint32(next().toInt()));
    next(); // verdict: derived from the channels and the end
    r.passed = next().toInt();
    r.failed = next().toInt();
    r.latency.samples = next().toInt();
    r.latency.minMs = next().toDouble();
    r.latency.medianMs = next().toDouble();
    r.latency.p99Ms = next().toDouble();
    r.latency.maxMs = next().toDouble();
    const QString codes = next().toString();
    // Codes "ol" make channel 0 Ok and channel 1 StuckLow, with the rest untested; letters beyond
    // the last channel are ignored.
    for (int n = 0; n < PayloadChannels; ++n) {
        r.channels[size_t(n)].channel = n;
        r.channels[size_t(n)].status =
            n < codes.size() ? statusFromCode(codes[n]) : ChannelStatus::Untested;
    }
    // Couplings are appended, which works because the run starts out with none.
    readCouplings(next().toString(), r.channels);
    run.note = next().toString();
    return run;
}

} // namespace RunRow
