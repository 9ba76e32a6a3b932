// SPDX-License-Identifier: MIT
// The self-test's reports, parsed back as a CI would read them.
#include "SelfTestReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QXmlStreamReader>

namespace {
// A note as typed: a comma, quotes and an accent, each of which a format must keep.
const QString kNote = QStringLiteral("lot 48, \"essai\" é");

// Two faulty channels, one coupled, on a board whose strings need escaping.
SelfTestResult sampleResult() {
    // Filled in by hand, without running a self-test, so the tests below can expect exact values.
    SelfTestResult result;
    // UTC makes the expected text end in Z on any machine. The 250 ms check that fractions of a
    // second are kept: adding 1500 ms gives a finish at 01.750 s.
    result.started = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0, 250), Qt::UTC);
    result.finished = result.started.addMSecs(1500);
    result.timeoutMs = 100;
    result.repeat = 2;
    // The index and the channel number must agree. All channels start as Ok, then two are
    // overwritten.
    for (int c = 0; c < 256; ++c)
        result.channels[std::size_t(c)] = {c, ChannelStatus::Ok, {}};
    result.channels[7] = {7, ChannelStatus::StuckLow, {}};
    // Two sources, so that the separator of each format shows: an array in JSON, "3, 64" in JUnit
    // and "3 64" in CSV.
    result.channels[200] = {200, ChannelStatus::Coupled, {3, 64}};
    // The counts are set by hand and have to match the channels above: 256 less the two faulty
    // ones.
    result.passed = 254;
    result.failed = 2;
    // Unsorted and even in number, so the median must sort and then average the middle pair: (0.5
    // + 0.75) / 2 = 0.625. With four samples the 99th percentile is the largest, 2.0.
    result.latency = LatencyStats::fromSamples({0.5, 0.25, 2.0, 0.75});
    result.sequence = SelfTestSequence::Short;
    result.steps = 21;
    // 0.75 has an exact binary form, so it can be compared without a tolerance after the round
    // trip through text.
    result.settleMs = 0.75;
    result.settleAuto = true;
    return result;
}

// The serial holds quotes, and the product holds angle brackets, an ampersand and an accent:
// characters that JSON or XML must escape or encode.
ReportIdentity sampleIdentity() {
    return {"trellane-cli", "1.0.0",
            DeviceEntry{{"/dev/hidraw3", 0x1234, 0x0001, 0x0100, "SN\"42\"",
                         "pci-0000:00:14.0-usb-0:2:1.0"},
                        "Veltrac <256> voies & tests é",
                        true},
            kNote};
}
} // namespace

class TestSelfTestReport : public QObject {
    Q_OBJECT
private slots:
    void json() {
        // Not const, because the end of the test turns it into a passing run.
        SelfTestResult result = sampleResult();
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(SelfTestReport::toJson(result, sampleIdentity()), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject root = doc.object();
        // Kept in a variable because begin() and end() below must come from the same list.
        const QStringList keys = root.keys();
        // Compared as sets, so the order is free but a missing or an additional key fails. The
        // extra parentheses stop the macro from splitting the braces at their commas.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 (QSet<QString>{"tool", "board", "started", "finished", "timeoutMs", "repeat",
                                "sequence", "steps", "settleMs", "settleAuto", "result", "passed",
                                "failed", "channels", "latencyMs", "note"}));
        QCOMPARE(root["note"].toString(), kNote);
        QCOMPARE(root["tool"].toObject(),
                 (QJsonObject{{"name", "trellane-cli"}, {"version", "1.0.0"}}));
        // Comparing the whole object also checks that nothing else is in it: the numeric
        // identifiers of the device entry do not appear here.
        QCOMPARE(root["board"].toObject(),
                 (QJsonObject{{"path", "/dev/hidraw3"},
                              {"serial", "SN\"42\""},
                              {"product", "Veltrac <256> voies & tests é"},
                              {"port", "pci-0000:00:14.0-usb-0:2:1.0"}}));
        QCOMPARE(root["started"].toString(), QStringLiteral("2026-12-15T09:30:00.250Z"));
        QCOMPARE(root["finished"].toString(), QStringLiteral("2026-12-15T09:30:01.750Z"));
        QCOMPARE(root["timeoutMs"].toInt(), 100);
        QCOMPARE(root["repeat"].toInt(), 2);
        QCOMPARE(root["sequence"].toString(), QStringLiteral("short"));
        QCOMPARE(root["steps"].toInt(), 21);
        QCOMPARE(root["settleMs"].toDouble(), 0.75);
        QCOMPARE(root["settleAuto"].toBool(), true);
        // Two channels are not Ok, which is enough to fail the board.
        QCOMPARE(root["result"].toString(), QStringLiteral("fail"));
        QCOMPARE(root["passed"].toInt(), 254);
        QCOMPARE(root["failed"].toInt(), 2);
        const QJsonArray channels = root["channels"].toArray();
        QCOMPARE(channels.size(), 256);
        QCOMPARE(channels[0].toObject(),
                 (QJsonObject{{"channel", 0}, {"status", "ok"}, {"coupledWith", QJsonArray{}}}));
        QCOMPARE(channels[7].toObject()["status"].toString(), QStringLiteral("stuck-low"));
        QCOMPARE(channels[200].toObject(),
                 (QJsonObject{
                     {"channel", 200}, {"status", "coupled"}, {"coupledWith", QJsonArray{3, 64}}}));
        QCOMPARE(root["latencyMs"].toObject(),
                 (QJsonObject{{"min", 0.25}, {"median", 0.625}, {"p99", 2.0}, {"max", 2.0}}));

        // A passing run, and one without a single sample: no made-up latency.
        for (auto& channel : result.channels)
            channel = {channel.channel, ChannelStatus::Ok, {}};
        result.latency = LatencyStats::fromSamples({});
        const QJsonObject passing =
            QJsonDocument::fromJson(SelfTestReport::toJson(result, sampleIdentity())).object();
        // The failed count in the result still says 2, so the verdict follows the statuses of the
        // channels and not that count.
        QCOMPARE(passing["result"].toString(), QStringLiteral("pass"));
        QVERIFY(passing["latencyMs"].toObject()["median"].isNull());
    }

    // Walks the XML once with a pull reader and collects what it finds, then checks the
    // collections after the loop.
    void junit() {
        QXmlStreamReader xml(SelfTestReport::toJUnit(sampleResult(), sampleIdentity()));
        QStringList suites;
        QMap<QString, QString> properties;
        QStringList cases;
        QMap<QString, QStringList> failures; // testcase -> type, message, text
        // A failure element does not name its channel. It sits inside its testcase, so the last
        // testcase opened tells whose failure it is.
        QString currentCase;
        // atEnd() is also true after a parse error, so the loop ends on broken XML and hasError()
        // below tells the two apart.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto attributes = xml.attributes();
            if (xml.name() == u"testsuite") {
                suites << attributes.value("name").toString();
                QCOMPARE(attributes.value("tests").toInt(), 256);
                QCOMPARE(attributes.value("failures").toInt(), 2);
            } else if (xml.name() == u"property") {
                properties[attributes.value("name").toString()] =
                    attributes.value("value").toString();
            } else if (xml.name() == u"testcase") {
                currentCase = attributes.value("name").toString();
                cases << currentCase;
            } else if (xml.name() == u"failure") {
                const QString type = attributes.value("type").toString();
                const QString message = attributes.value("message").toString();
                // readElementText() moves the reader on to the closing tag, so the attributes are
                // taken first.
                failures[currentCase] = {type, message, xml.readElementText()};
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(suites, QStringList{"selftest"});
        QCOMPARE(cases.size(), 256);
        QCOMPARE(cases.first(), QStringLiteral("channel 0"));
        QCOMPARE(cases.last(), QStringLiteral("channel 255"));
        // The map sorts its keys as text, and "channel 200" comes before "channel 7" because '2'
        // is less than '7'.
        QCOMPARE(failures.keys(), (QStringList{"channel 200", "channel 7"}));
        // Without sources to name, the type, the message and the text are all the status name. A
        // coupled channel lists its sources in the last two.
        QCOMPARE(failures["channel 7"], (QStringList{"stuck-low", "stuck-low", "stuck-low"}));
        QCOMPARE(failures["channel 200"],
                 (QStringList{"coupled", "coupled with 3, 64", "coupled with 3, 64"}));
        QCOMPARE(properties["board.product"], QStringLiteral("Veltrac <256> voies & tests é"));
        QCOMPARE(properties["board.serial"], QStringLiteral("SN\"42\""));
        QCOMPARE(properties["sequence"], QStringLiteral("short"));
        QCOMPARE(properties["steps"], QStringLiteral("21"));
        QCOMPARE(properties["settleMs"], QStringLiteral("0.75"));
        QCOMPARE(properties["note"], kNote);
    }

    void csv() {
        const QList<QByteArray> lines = SelfTestReport::toCsv(sampleResult(), kNote).split('\n');
        QCOMPARE(lines.size(), 258); // header, 256 channels, the empty piece after the last \n
        QCOMPARE(lines[0], QByteArray("channel,status,coupled_with,note"));
        // The comma inside the note forces quotes around the field, and the quotes inside it are
        // doubled. The leading comma closes the coupled_with column.
        const QByteArray note = QStringLiteral(",\"lot 48, \"\"essai\"\" é\"").toUtf8();
        // Together the two pieces give "0,ok,," before the note: the coupled_with column is empty
        // but still present.
        QCOMPARE(lines[1], "0,ok," + note);
        QCOMPARE(lines[8], "7,stuck-low," + note);
        // The sources are separated by a space, so the column needs no quoting.
        QCOMPARE(lines[201], "200,coupled,3 64" + note);
        QVERIFY(lines[257].isEmpty());
        // No note: the column is there, empty.
        QCOMPARE(SelfTestReport::toCsv(sampleResult()).split('\n')[1], QByteArray("0,ok,,"));
    }

    void statusNames() {
        // These statuses do not occur in the sample result, so the reports above do not cover
        // their names.
        QCOMPARE(SelfTestReport::statusName(ChannelStatus::StuckHigh),
                 QStringLiteral("stuck-high"));
        QCOMPARE(SelfTestReport::statusName(ChannelStatus::NoAck), QStringLiteral("no-ack"));
        QCOMPARE(SelfTestReport::statusName(ChannelStatus::Untested), QStringLiteral("untested"));
    }
};

QTEST_GUILESS_MAIN(TestSelfTestReport)
#include "tst_selftestreport.moc"
