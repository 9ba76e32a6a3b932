// SPDX-License-Identifier: MIT
#include "SelfTestReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamWriter>

namespace {
QString utcIso(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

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
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QJsonValue latencyValue(const LatencyStats& latency, double value) {
    return latency.samples > 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}
} // namespace

namespace SelfTestReport {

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

QString diagnosis(const ChannelResult& channel) {
    if (channel.status == ChannelStatus::Coupled && !channel.coupledWith.isEmpty())
        return QStringLiteral("coupled with %1").arg(channelNames(channel.coupledWith).join(", "));
    return statusName(channel.status);
}

QByteArray toJson(const SelfTestResult& result, const ReportIdentity& identity) {
    QJsonArray channels;
    for (const ChannelResult& channel : result.channels) {
        QJsonArray with;
        for (int other : channel.coupledWith)
            with.append(other);
        channels.append(QJsonObject{{"channel", channel.channel},
                                    {"status", statusName(channel.status)},
                                    {"coupledWith", with}});
    }
    const LatencyStats& latency = result.latency;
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

QByteArray toJUnit(const SelfTestResult& result, const ReportIdentity& identity) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("testsuite");
    xml.writeAttribute("name", "selftest");
    xml.writeAttribute("tests", QString::number(result.channels.size()));
    xml.writeAttribute("failures", QString::number(result.failed));
    xml.writeAttribute("errors", "0");
    xml.writeAttribute("timestamp", utcIso(result.started));
    xml.writeAttribute("time",
                       QString::number(double(result.started.msecsTo(result.finished)) / 1000.0));

    xml.writeStartElement("properties");
    const QList<std::pair<QString, QString>> properties{
        {"tool.name", identity.toolName},
        {"tool.version", identity.toolVersion},
        {"board.path", identity.board.path},
        {"board.serial", identity.board.serialNumber},
        {"board.product", identity.board.product},
        {"board.port", identity.board.physicalPort},
        {"timeoutMs", QString::number(result.timeoutMs)},
        {"repeat", QString::number(result.repeat)},
        {"sequence", sequenceName(result.sequence)},
        {"steps", QString::number(result.steps)},
        {"settleMs", QString::number(result.settleMs)},
        {"settleAuto", result.settleAuto ? QStringLiteral("true") : QStringLiteral("false")},
        {"note", identity.note}};
    for (const auto& [name, value] : properties) {
        xml.writeEmptyElement("property");
        xml.writeAttribute("name", name);
        xml.writeAttribute("value", value);
    }
    xml.writeEndElement();

    for (const ChannelResult& channel : result.channels) {
        xml.writeStartElement("testcase");
        xml.writeAttribute("name", QStringLiteral("channel %1").arg(channel.channel));
        xml.writeAttribute("classname", "selftest");
        if (channel.status != ChannelStatus::Ok) {
            xml.writeStartElement("failure");
            xml.writeAttribute("type", statusName(channel.status));
            xml.writeAttribute("message", diagnosis(channel));
            xml.writeCharacters(diagnosis(channel));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray toCsv(const SelfTestResult& result, const QString& note) {
    QByteArray csv = "channel,status,coupled_with,note\n";
    const QString noteField = csvField(note);
    for (const ChannelResult& channel : result.channels) {
        csv += QStringLiteral("%1,%2,%3,%4\n")
                   .arg(channel.channel)
                   .arg(statusName(channel.status), channelNames(channel.coupledWith).join(' '),
                        noteField)
                   .toUtf8();
    }
    return csv;
}

} // namespace SelfTestReport
