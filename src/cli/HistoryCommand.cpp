// SPDX-License-Identifier: MIT
#include "HistoryCommand.h"

#include "CliOutput.h"
#include "CliWording.h"
#include "ExitCode.h"
#include "SelfTestReport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace {
// For the table and the closing lines of printChannel(), whose wording already says UTC, so the
// text carries no zone. JSON and CSV use the ISO form with milliseconds instead. An invalid time
// gives an empty string.
QString utc(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Channels as "5,9,100-255".
QString channelRanges(const QList<int>& channels) {
    // Expects ascending numbers without duplicates, as faultyChannels() yields for channels kept
    // in order. For 5, 9, 100, 101, 102 the first two rounds add "5" and "9"; in the third, j runs
    // on to the 102 and "100-102" is added. Two neighbours already form a range, and an empty list
    // gives an empty string.
    QStringList parts;
    for (qsizetype i = 0; i < channels.size();) {
        qsizetype j = i;
        // The bound is tested first, so channels[j + 1] is never read past the end when a range
        // reaches the last element.
        while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1)
            ++j;
        parts << (j > i ? QStringLiteral("%1-%2").arg(channels[i]).arg(channels[j])
                        : QString::number(channels[i]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// Everything other than Ok counts, Untested included, so a run stopped early also lists the
// channels it never reached. printRuns() uses the returned numbers as indexes into
// result.channels, which requires each channel to sit at the position of its own number.
QList<int> faultyChannels(const SelfTestResult& result) {
    QList<int> faulty;
    for (const ChannelResult& channel : result.channels) {
        if (channel.status != ChannelStatus::Ok)
            faulty << channel.channel;
    }
    return faulty;
}

// Fixed English words for JSON and CSV, where programs read them; the table takes its translated
// wording from CliWording::verdict().
QString verdict(const SelfTestResult& result) {
    return result.pass() ? QStringLiteral("pass") : QStringLiteral("fail");
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,b becomes "a,b" and 5" rack becomes "5"" rack". The doubling has to come before the
// outer quotes are added, or those would be doubled as well. An empty field stays empty.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList& fields) {
    QStringList out;
    for (const QString& field : fields)
        out << csvField(field);
    return out.join(QLatin1Char(','));
}

// key is the same text the CSV output puts in its board column and printChannel() groups runs by,
// so the formats can be matched on it.
QJsonObject boardJson(const RunRecord& run) {
    return {{QStringLiteral("key"), run.boardKey()},
            {QStringLiteral("path"), run.board.path},
            {QStringLiteral("serial"), run.board.serialNumber},
            {QStringLiteral("product"), run.board.product},
            {QStringLiteral("port"), run.board.physicalPort}};
}

// Null tells a reader that nothing was measured; a 0 would look like a very fast answer.
QJsonValue latencyValue(const LatencyStats& latency, double value) {
    return latency.samples > 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// QString::number() writes a decimal point whatever the locale, so 0.41239 becomes 0.412 and never
// contains a comma that would need quoting. Without samples the field is empty.
QString medianText(const LatencyStats& latency) {
    return latency.samples > 0 ? QString::number(latency.medianMs, 'f', 3) : QString();
}
} // namespace

// Runs from start to end in one call, without opening a board or waiting for a signal. Every path
// reaches finish() once, either here or in print(), so a new early return must call it too.
void HistoryCommand::start() {
    QString error;
    const StoreConfig config = storeConfig();
    const auto location = storeLocation(config, &error);
    if (!location) {
        m_output.error(error);
        finish(ExitCode::Usage);
        return;
    }
    // Reading never creates a store: a store named by mistake is said, and the default one not
    // made yet simply holds no run.
    if (location->kind == StoreLocation::Kind::Sqlite && !QFileInfo::exists(location->filePath)) {
        // The file may be named by --store or by the configuration; either one makes its absence
        // an error. The exit code is the one the help text gives for a history store that cannot
        // be read.
        if (!m_invocation.store.isEmpty() || !config.store.isEmpty()) {
            m_output.error(tr("no results store at %1").arg(location->filePath));
            finish(ExitCode::NoBoard);
            return;
        }
        // A null store stands for an empty one, so each format still gives its usual empty result:
        // an empty array, a lone CSV header, or the message from nothingListed().
        print(nullptr);
        return;
    }
    // Lives until print() returns, which is long enough because the printing methods work on lists
    // already read and keep no pointer to the store.
    ResultStore store(*location);
    print(&store);
}

void HistoryCommand::print(ResultStore* store) {
    // The fields are set by position, here and in nothingListed(), so reordering the members of
    // RunQuery would mix up the filters.
    const RunQuery query{m_invocation.device, m_invocation.since, m_invocation.pass,
                         m_invocation.limit};
    if (m_invocation.summary) {
        // An empty optional means the query failed, while a null store gives an optional that
        // holds an empty list. The error branch below is therefore reached only with a store, and
        // calling errorString() on it cannot go through a null pointer.
        const auto boards = store ? store->tally(query) : std::optional(QList<BoardTally>());
        if (!boards) {
            m_output.error(store->errorString());
            finish(ExitCode::NoBoard);
            return;
        }
        // Worked out here because the printing methods get only the list and have no store to ask.
        if (boards->isEmpty())
            m_nothingListed = nothingListed(store);
        printSummary(*boards);
        finish(ExitCode::Ok);
        return;
    }
    const auto runs = store ? store->runs(query) : std::optional(QList<RunRecord>());
    if (!runs) {
        m_output.error(store->errorString());
        finish(ExitCode::NoBoard);
        return;
    }
    if (runs->isEmpty())
        m_nothingListed = nothingListed(store);
    // Channel 0 is a real channel, so a negative number stands for --channel not given.
    if (m_invocation.channel >= 0)
        printChannel(*runs, m_invocation.channel);
    else
        printRuns(*runs);
    finish(ExitCode::Ok);
}

// Names only --since and --verdict as filters. The board is treated as the subject of the
// sentence, which gives four messages: with or without a board, and with runs that the filters
// removed or with none at all.
QString HistoryCommand::nothingListed(ResultStore* store) const {
    const QString& device = m_invocation.device;
    QStringList filters;
    if (m_invocation.since.isValid())
        filters << QStringLiteral("--since");
    if (m_invocation.pass)
        filters << QStringLiteral("--verdict");
    const bool filtered = !filters.isEmpty();
    // Whether the board (or any board) has runs at all, so a mistyped board is not taken for a
    // filter that left nothing.
    bool anyRun = false;
    // Asks again for the same board without the filters; one run is enough to answer. Without
    // filters the first query has already shown that there is none, so no second one is made. A
    // failing query counts as no run.
    if (store && filtered) {
        const auto some = store->runs(RunQuery{device, {}, {}, 1});
        anyRun = some && !some->isEmpty();
    }
    if (device.isEmpty())
        return anyRun ? tr("no stored run matches %1").arg(filters.join(QLatin1Char(' ')))
                      : tr("no run stored");
    const QString board = CliOutput::plain(device);
    // Both values go into one arg() call, which replaces them in a single pass; in chained calls a
    // "%2" inside the board's name would be taken for the next placeholder.
    return anyRun ? tr("no stored run of the board %1 matches %2")
                        .arg(board, filters.join(QLatin1Char(' ')))
                  : tr("no run of the board %1 is stored").arg(board);
}

void HistoryCommand::printRuns(const QList<RunRecord>& runs) {
    if (m_invocation.format == CliInvocation::Format::Json) {
        QJsonArray array;
        for (const RunRecord& run : runs) {
            const SelfTestResult& r = run.result;
            QJsonArray faulty;
            // n is a channel number and at the same time the index used on the next line, as
            // faultyChannels() explains.
            for (int n : faultyChannels(r)) {
                const ChannelResult& channel = r.channels[size_t(n)];
                QJsonArray with;
                for (int other : channel.coupledWith)
                    with.append(other);
                faulty.append(QJsonObject{
                    {QStringLiteral("channel"), n},
                    {QStringLiteral("status"), SelfTestReport::statusName(channel.status)},
                    {QStringLiteral("coupledWith"), with}});
            }
            array.append(QJsonObject{
                {QStringLiteral("id"), run.id},
                {QStringLiteral("started"), r.started.toUTC().toString(Qt::ISODateWithMs)},
                {QStringLiteral("finished"), r.finished.toUTC().toString(Qt::ISODateWithMs)},
                {QStringLiteral("board"), boardJson(run)},
                {QStringLiteral("station"), run.station},
                {QStringLiteral("operator"), run.operatorName},
                {QStringLiteral("tool"), QJsonObject{{QStringLiteral("name"), run.toolName},
                                                     {QStringLiteral("version"), run.toolVersion}}},
                {QStringLiteral("sequence"), SelfTestReport::sequenceName(r.sequence)},
                {QStringLiteral("steps"), r.steps},
                {QStringLiteral("result"), verdict(r)},
                {QStringLiteral("end"), SelfTestResult::endName(r.end)},
                {QStringLiteral("passed"), r.passed},
                {QStringLiteral("failed"), r.failed},
                {QStringLiteral("faulty"), faulty},
                {QStringLiteral("latencyMs"),
                 QJsonObject{
                     {QStringLiteral("min"), latencyValue(r.latency, r.latency.minMs)},
                     {QStringLiteral("median"), latencyValue(r.latency, r.latency.medianMs)},
                     {QStringLiteral("p99"), latencyValue(r.latency, r.latency.p99Ms)},
                     {QStringLiteral("max"), latencyValue(r.latency, r.latency.maxMs)}}},
                {QStringLiteral("note"), run.note}});
        }
        m_output.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return;
    }
    if (m_invocation.format == CliInvocation::Format::Csv) {
        m_output.line(QStringLiteral("id,started,board,result,end,passed,failed,faulty,median_ms,"
                                     "note"));
        for (const RunRecord& run : runs) {
            const SelfTestResult& r = run.result;
            // The commas between the ranges become spaces, so 5,9,100-255 is written as 5 9
            // 100-255 and the faulty column needs no quotes.
            m_output.line(
                csvLine({QString::number(run.id), r.started.toUTC().toString(Qt::ISODateWithMs),
                         run.boardKey(), verdict(r), SelfTestResult::endName(r.end),
                         QString::number(r.passed), QString::number(r.failed),
                         channelRanges(faultyChannels(r)).replace(',', ' '), medianText(r.latency),
                         run.note}));
        }
        return;
    }
    // Only the table replaces an empty list by a message. JSON and CSV have returned by now, so
    // their readers always get an array or a header.
    if (runs.isEmpty()) {
        m_output.info(m_nothingListed);
        return;
    }
    QList<QStringList> rows{{tr("RUN"), tr("STARTED (UTC)"), tr("BOARD"), tr("RESULT"),
                             tr("FAULTY"), tr("MEDIAN MS"), tr("NOTE")}};
    for (const RunRecord& run : runs) {
        const SelfTestResult& r = run.result;
        QString result = CliWording::verdict(r.pass());
        // A run can stop before its last step, so the verdict alone would hide that; the way it
        // ended is added in parentheses.
        if (r.end != SelfTestResult::End::Completed)
            result += QStringLiteral(" (%1)").arg(CliWording::end(r.end));
        const QString median =
            r.latency.samples > 0 ? CliWording::decimal(r.latency.medianMs) : QString();
        rows.append({QString::number(run.id), utc(r.started), CliOutput::orDash(run.boardKey()),
                     result, CliOutput::orDash(channelRanges(faultyChannels(r))),
                     CliOutput::orDash(median), CliOutput::orDash(run.note)});
    }
    m_output.table(rows);
}

// channel indexes result.channels of each run without a check here, so it must be a valid channel
// number; print() rules out only negative ones.
void HistoryCommand::printChannel(const QList<RunRecord>& runs, int channel) {
    // Per board, the oldest run of the failure still going on in its latest run; untested
    // (a run stopped before the channel) neither starts nor ends it.
    QMap<QString, const RunRecord*> failingSince;
    QSet<QString> settled;
    // Relies on the runs coming newest first. If a board has run 9 failed, 8 untested, 7 failed, 6
    // ok and 5 failed, its entry moves from 9 to 7, run 6 settles the board and 5 is ignored:
    // failing since run 7. Only the listed runs are seen, so --since or --limit can make a failure
    // look younger than it is.
    for (const RunRecord& run : runs) {
        const QString key = run.boardKey();
        const ChannelStatus status = run.result.channels[size_t(channel)].status;
        if (settled.contains(key) || status == ChannelStatus::Untested)
            continue;
        if (status == ChannelStatus::Ok)
            settled.insert(key);
        else
            failingSince[key] = &run;
    }
    const auto statusOf = [channel](const RunRecord& run) {
        return CliWording::diagnosis(run.result.channels[size_t(channel)]);
    };

    if (m_invocation.format == CliInvocation::Format::Json) {
        QJsonArray array;
        for (const RunRecord& run : runs) {
            const ChannelResult& c = run.result.channels[size_t(channel)];
            QJsonArray with;
            for (int other : c.coupledWith)
                with.append(other);
            // failingSince is true only on the run where the board's current failure began. The
            // addresses are compared, which works because the map points into this same list; a
            // board without an entry gives a null pointer, which equals no run.
            array.append(QJsonObject{
                {QStringLiteral("id"), run.id},
                {QStringLiteral("started"), run.result.started.toUTC().toString(Qt::ISODateWithMs)},
                {QStringLiteral("board"), boardJson(run)},
                {QStringLiteral("channel"), channel},
                {QStringLiteral("status"), SelfTestReport::statusName(c.status)},
                {QStringLiteral("coupledWith"), with},
                {QStringLiteral("failingSince"), failingSince.value(run.boardKey()) == &run
                                                     ? QJsonValue(true)
                                                     : QJsonValue(false)}});
        }
        m_output.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return;
    }
    if (m_invocation.format == CliInvocation::Format::Csv) {
        m_output.line(QStringLiteral("id,started,board,channel,status,coupled_with"));
        for (const RunRecord& run : runs) {
            const ChannelResult& c = run.result.channels[size_t(channel)];
            QStringList with;
            for (int other : c.coupledWith)
                with << QString::number(other);
            // Coupled channels are separated by spaces to stay within one unquoted field.
            m_output.line(csvLine(
                {QString::number(run.id), run.result.started.toUTC().toString(Qt::ISODateWithMs),
                 run.boardKey(), QString::number(channel), SelfTestReport::statusName(c.status),
                 with.join(QLatin1Char(' '))}));
        }
        return;
    }
    if (runs.isEmpty()) {
        m_output.info(m_nothingListed);
        return;
    }
    QList<QStringList> rows{
        {tr("RUN"), tr("STARTED (UTC)"), tr("BOARD"), tr("CHANNEL %1").arg(channel)}};
    for (const RunRecord& run : runs)
        rows.append({QString::number(run.id), utc(run.result.started),
                     CliOutput::orDash(run.boardKey()), statusOf(run)});
    m_output.table(rows);
    // The map is sorted by key, so the lines follow the board names and not the order of the
    // table. Boards whose latest tested run is ok have no entry and get no line.
    for (auto it = failingSince.cbegin(); it != failingSince.cend(); ++it) {
        const RunRecord& since = *it.value();
        m_output.line(tr("%1: channel %2 failing since %3 UTC (run %4)")
                          .arg(CliOutput::orDash(it.key()))
                          .arg(channel)
                          .arg(utc(since.result.started))
                          .arg(since.id));
    }
}

// One row per board, already counted by the store. In JSON, board is the plain key here, not the
// object that boardJson() builds for the other two views.
void HistoryCommand::printSummary(const QList<BoardTally>& boards) {
    if (m_invocation.format == CliInvocation::Format::Json) {
        QJsonArray array;
        for (const BoardTally& board : boards) {
            array.append(
                QJsonObject{{QStringLiteral("board"), board.boardKey},
                            {QStringLiteral("product"), board.product},
                            {QStringLiteral("passed"), board.passed},
                            {QStringLiteral("failed"), board.failed},
                            {QStringLiteral("last"), board.last.toString(Qt::ISODateWithMs)}});
        }
        m_output.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return;
    }
    if (m_invocation.format == CliInvocation::Format::Csv) {
        m_output.line(QStringLiteral("board,product,passed,failed,last"));
        for (const BoardTally& board : boards)
            m_output.line(
                csvLine({board.boardKey, board.product, QString::number(board.passed),
                         QString::number(board.failed), board.last.toString(Qt::ISODateWithMs)}));
        return;
    }
    if (boards.isEmpty()) {
        m_output.info(m_nothingListed);
        return;
    }
    QList<QStringList> rows{
        {tr("BOARD"), tr("PRODUCT"), tr("PASSED"), tr("FAILED"), tr("LAST RUN (UTC)")}};
    for (const BoardTally& board : boards)
        rows.append({CliOutput::orDash(board.boardKey), CliOutput::orDash(board.product),
                     QString::number(board.passed), QString::number(board.failed),
                     utc(board.last)});
    m_output.table(rows);
}

#include "moc_HistoryCommand.cpp"
