// SPDX-License-Identifier: MIT
#include "SelfTestReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamWriter>

namespace {
// Converted to UTC first, so the text does not depend on the machine's time zone.
QString utcIso(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Returns a list rather than a joined text because the callers separate differently: a comma and a
// space in the diagnosis, a space alone in CSV, where a comma would start a new column.
QStringList channelNames(const QList<int>& channels) {
    QStringList names;
    for (int channel : channels)
        names << QString::number(channel);
    return names;
}

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text) {
    static const QRegularExpression special(QStringLiteral("[,\"\r\n]"));
    if (!text.contains(special))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added; the other way round the enclosing
    // quotes would be doubled as well. The text 5" lot becomes "5"" lot".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Null tells a reader that nothing was measured, which a 0 would pass off as a latency.
QJsonValue latencyValue(const LatencyStats& latency, double value) {
    return latency.samples > 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

using Properties = QList<std::pair<QString, QString>>;

// Shared by tested and untested boards, so both kinds of suite identify their board by the same
// property names.
Properties identityProperties(const ReportIdentity& identity) {
    return {
        {"tool.name", identity.toolName},          {"tool.version", identity.toolVersion},
        {"board.path", identity.board.path},       {"board.serial", identity.board.serialNumber},
        {"board.product", identity.board.product}, {"board.port", identity.board.physicalPort}};
}

// Call it right after the suite's own attributes: once a child element is begun, the writer can
// add no more attributes to the suite.
void writeProperties(QXmlStreamWriter& xml, const Properties& properties) {
    xml.writeStartElement("properties");
    for (const auto& [name, value] : properties) {
        xml.writeEmptyElement("property");
        xml.writeAttribute("name", name);
        xml.writeAttribute("value", value);
    }
    xml.writeEndElement();
}

// One board's suite. withEnd: a run that did not complete says how it ended, as an error.
void writeSuite(QXmlStreamWriter& xml, const SelfTestResult& result, const ReportIdentity& identity,
                const QString& name, bool withEnd) {
    // The single-board report passes withEnd as false and so gets neither the "run" test case nor
    // the "end" property, however the run ended.
    const bool ended = withEnd && result.end != SelfTestResult::End::Completed;
    xml.writeStartElement("testsuite");
    xml.writeAttribute("name", name);
    // The extra one is the "run" test case written below: 256 channels of a stopped run give 257
    // tests and one error.
    xml.writeAttribute("tests", QString::number(result.channels.size() + (ended ? 1 : 0)));
    // This count comes from the result, while the failure elements below are chosen by each
    // channel's status; a change to one rule has to be carried over to the other.
    xml.writeAttribute("failures", QString::number(result.failed));
    xml.writeAttribute("errors", ended ? "1" : "0");
    xml.writeAttribute("timestamp", utcIso(result.started));
    // Seconds, with a fraction: 2500 ms is written as 2.5. Dividing by an integer would lose the
    // fraction.
    xml.writeAttribute("time",
                       QString::number(double(result.started.msecsTo(result.finished)) / 1000.0));

    Properties properties = identityProperties(identity);
    properties += Properties{
        {"timeoutMs", QString::number(result.timeoutMs)},
        {"repeat", QString::number(result.repeat)},
        {"sequence", SelfTestReport::sequenceName(result.sequence)},
        {"steps", QString::number(result.steps)},
        {"settleMs", QString::number(result.settleMs)},
        {"settleAuto", result.settleAuto ? QStringLiteral("true") : QStringLiteral("false")},
        {"note", identity.note}};
    if (withEnd)
        properties.append({"end", SelfTestResult::endName(result.end)});
    writeProperties(xml, properties);

    // With several boards the class name carries the board's name, which keeps "channel 5" of one
    // board apart from "channel 5" of another.
    const QString className = withEnd ? name : QStringLiteral("selftest");
    if (ended) {
        const QString end = SelfTestResult::endName(result.end);
        xml.writeStartElement("testcase");
        xml.writeAttribute("name", "run");
        xml.writeAttribute("classname", className);
        xml.writeStartElement("error");
        xml.writeAttribute("type", end);
        xml.writeAttribute("message", end);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    for (const ChannelResult& channel : result.channels) {
        xml.writeStartElement("testcase");
        xml.writeAttribute("name", QStringLiteral("channel %1").arg(channel.channel));
        xml.writeAttribute("classname", className);
        // Untested and unanswered channels are reported as failures too, not only stuck and
        // coupled ones.
        if (channel.status != ChannelStatus::Ok) {
            const QString diagnosis = SelfTestReport::diagnosis(channel);
            xml.writeStartElement("failure");
            xml.writeAttribute("type", SelfTestReport::statusName(channel.status));
            xml.writeAttribute("message", diagnosis);
            xml.writeCharacters(diagnosis);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}
} // namespace

namespace SelfTestReport {

// JSON, CSV and JUnit all take their status text from here, so a changed word changes all three
// formats for whoever parses them. The switch has no default, which lets a compiler warn when a
// new status lacks a name; a value outside the enum gives an empty string.
QString statusName(ChannelStatus status) {
    switch (status) {
    case ChannelStatus::Untested:
        return QStringLiteral("untested");
    case ChannelStatus::Ok:
        return QStringLiteral("ok");
    case ChannelStatus::StuckLow:
        return QStringLiteral("stuck-low");
    case ChannelStatus::StuckHigh:
        return QStringLiteral("stuck-high");
    case ChannelStatus::Coupled:
        return QStringLiteral("coupled");
    case ChannelStatus::NoAck:
        return QStringLiteral("no-ack");
    }
    return {};
}

QString sequenceName(SelfTestSequence sequence) {
    return sequence == SelfTestSequence::Short ? QStringLiteral("short") : QStringLiteral("full");
}

// A coupled channel whose partners are not known falls back to the plain status name, rather than
// ending in an empty list.
QString diagnosis(const ChannelResult& channel) {
    if (channel.status == ChannelStatus::Coupled && !channel.coupledWith.isEmpty())
        return QStringLiteral("coupled with %1").arg(channelNames(channel.coupledWith).join(", "));
    return statusName(channel.status);
}

QByteArray toJson(const SelfTestResult& result, const ReportIdentity& identity) {
    QJsonArray channels;
    for (const ChannelResult& channel : result.channels) {
        // Stays an empty array for a channel without partners, so the key is present for every
        // channel and readers need no special case.
        QJsonArray with;
        for (int other : channel.coupledWith)
            with.append(other);
        channels.append(QJsonObject{{"channel", channel.channel},
                                    {"status", statusName(channel.status)},
                                    {"coupledWith", with}});
    }
    const LatencyStats& latency = result.latency;
    // QJsonObject keeps its keys sorted, so the order written here is not the order in the file.
    // "result" comes from pass(), which also asks for a completed run: a stopped test reads "fail"
    // even if no channel was found faulty.
    const QJsonObject root{
        {"tool", QJsonObject{{"name", identity.toolName}, {"version", identity.toolVersion}}},
        {"board", QJsonObject{{"path", identity.board.path},
                              {"serial", identity.board.serialNumber},
                              {"product", identity.board.product},
                              {"port", identity.board.physicalPort}}},
        {"started", utcIso(result.started)},
        {"finished", utcIso(result.finished)},
        {"timeoutMs", result.timeoutMs},
        {"repeat", result.repeat},
        {"sequence", sequenceName(result.sequence)},
        {"steps", result.steps},
        {"settleMs", result.settleMs},
        {"settleAuto", result.settleAuto},
        {"result", result.pass() ? "pass" : "fail"},
        {"passed", result.passed},
        {"failed", result.failed},
        {"channels", channels},
        {"latencyMs", QJsonObject{{"min", latencyValue(latency, latency.minMs)},
                                  {"median", latencyValue(latency, latency.medianMs)},
                                  {"p99", latencyValue(latency, latency.p99Ms)},
                                  {"max", latencyValue(latency, latency.maxMs)}}},
        {"note", identity.note},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The root element is the testsuite itself, without the testsuites wrapper that the version for
// several boards writes.
QByteArray toJUnit(const SelfTestResult& result, const ReportIdentity& identity) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    writeSuite(xml, result, identity, QStringLiteral("selftest"), false);
    xml.writeEndDocument();
    return bytes;
}

QByteArray toJUnit(const QList<BoardReport>& boards) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("testsuites");
    for (const BoardReport& board : boards) {
        // Serves as both the suite's name and its test cases' class name; a board named left gives
        // selftest.left.
        const QString name = QStringLiteral("selftest.") + board.name;
        if (board.result) {
            writeSuite(xml, *board.result, board.identity, name, true);
            continue;
        }
        // The counts are constants because exactly one test case follows. It is an error, not a
        // failure, since no channel was judged. Only the identity goes into the properties:
        // without a result there are no settings or times to report.
        xml.writeStartElement("testsuite");
        xml.writeAttribute("name", name);
        xml.writeAttribute("tests", "1");
        xml.writeAttribute("failures", "0");
        xml.writeAttribute("errors", "1");
        writeProperties(xml, identityProperties(board.identity));
        xml.writeStartElement("testcase");
        xml.writeAttribute("name", "board");
        xml.writeAttribute("classname", name);
        xml.writeStartElement("error");
        // The type is the short reason code that tools can match on; the message and the element's
        // text are the wording for people.
        xml.writeAttribute("type", board.untested);
        xml.writeAttribute("message", board.error);
        xml.writeCharacters(board.error);
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray toCsv(const SelfTestResult& result, const QString& note) {
    QByteArray csv = "channel,status,coupled_with,note\n";
    // Quoted once, as every row carries the same note. The other columns hold numbers, fixed words
    // and spaces, so they need no quoting.
    const QString noteField = csvField(note);
    for (const ChannelResult& channel : result.channels) {
        // The number goes in first, and the three texts then go in with a single arg() call. That
        // call replaces its markers in one pass, so a note holding "%1" is kept as it is.
        csv += QStringLiteral("%1,%2,%3,%4\n")
                   .arg(channel.channel)
                   .arg(statusName(channel.status), channelNames(channel.coupledWith).join(' '),
                        noteField)
                   .toUtf8();
    }
    return csv;
}

QByteArray toCsv(const QList<BoardReport>& boards) {
    QByteArray csv = "board,channel,status,coupled_with,note\n";
    for (const BoardReport& board : boards) {
        const QString name = csvField(board.name);
        const QString note = csvField(board.identity.note);
        if (!board.result) {
            // Channel and coupled_with stay empty, but their commas remain, so the row has the
            // same five columns as the others.
            csv += QStringLiteral("%1,,%2,,%3\n").arg(name, board.untested, note).toUtf8();
            continue;
        }
        for (const ChannelResult& channel : board.result->channels) {
            csv += QStringLiteral("%1,%2,%3,%4,%5\n")
                       .arg(name)
                       .arg(channel.channel)
                       .arg(statusName(channel.status), channelNames(channel.coupledWith).join(' '),
                            note)
                       .toUtf8();
        }
    }
    return csv;
}

} // namespace SelfTestReport
