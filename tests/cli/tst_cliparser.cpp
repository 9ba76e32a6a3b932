// SPDX-License-Identifier: MIT
// The command line of trellane-cli: what it accepts, what it refuses and why, and the text forms
// of payloads and latencies it prints.
#include "CliLanguage.h"
#include "CliParser.h"
#include "HelpText.h"
#include "LatencySummary.h"
#include "PayloadText.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

class TestCliParser : public QObject {
    Q_OBJECT
private slots:
    void acceptsCommands_data();
    void acceptsCommands();
    void selfTestOptions_data();
    void selfTestOptions();
    void severalBoards_data();
    void severalBoards();
    void refusesUsage_data();
    void refusesUsage();
    void helpAndVersion_data();
    void helpAndVersion();
    void setBuildsTheImage_data();
    void setBuildsTheImage();
    void hexRoundTrip();
    void latencySummary();
    void histogramCountsEverySample();
    void helpFitsATerminal();
    void usageLinesListEveryOption_data();
    void usageLinesListEveryOption();
    void languageFromTheEnvironment_data();
    void languageFromTheEnvironment();
};

void TestCliParser::acceptsCommands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("format");

    const int text = int(CliInvocation::Format::Text);
    const int json = int(CliInvocation::Format::Json);
    const int csv = int(CliInvocation::Format::Csv);
    QTest::newRow("list") << QStringList{"list"} << "list"
                          << "" << 100 << text;
    QTest::newRow("global options first")
        << QStringList{"--device", "serial:A1", "--timeout-ms", "250", "get", "--json"} << "get"
        << "serial:A1" << 250 << json;
    QTest::newRow("global options after the command")
        << QStringList{"watch", "--csv", "--device=port:pci-0000:00:14.0-usb-0:2:1.0"} << "watch"
        << "port:pci-0000:00:14.0-usb-0:2:1.0" << 100 << csv;
    QTest::newRow("selftest --json takes a file")
        << QStringList{"selftest", "--json", "r.json"} << "selftest"
        << "" << 100 << text;
    QTest::newRow("latency") << QStringList{"latency", "--count", "7", "--json"} << "latency"
                             << "" << 100 << json;
}

void TestCliParser::acceptsCommands() {
    QFETCH(QStringList, arguments);
    const auto result = CliParser::parse(arguments);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.invocation.action, CliInvocation::Action::Run);
    QTEST(result.invocation.command, "command");
    QTEST(result.invocation.device, "device");
    QTEST(result.invocation.timeoutMs, "timeoutMs");
    QTEST(int(result.invocation.format), "format");
}

void TestCliParser::selfTestOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SelfTestSequence>("sequence");
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<bool>("keep");
    QTest::newRow("defaults") << QStringList{"selftest"} << SelfTestSequence::Full << 0 << false;
    QTest::newRow("short, settle, keep")
        << QStringList{"selftest", "--sequence", "short", "--settle-ms", "40", "--keep"}
        << SelfTestSequence::Short << 40 << true;
    // The timeout bounds the settle time wherever it is given.
    QTest::newRow("settle up to a later timeout")
        << QStringList{"selftest", "--settle-ms=500", "--sequence=full", "--timeout-ms", "500"}
        << SelfTestSequence::Full << 500 << false;
}

void TestCliParser::selfTestOptions() {
    QFETCH(QStringList, arguments);
    const auto result = CliParser::parse(arguments);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QTEST(result.invocation.sequence, "sequence");
    QTEST(result.invocation.settleMs, "settleMs");
    QTEST(result.invocation.keep, "keep");
}

void TestCliParser::severalBoards_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("several");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("notesFor"); // SELECTOR=TEXT;...
    QTest::newRow("one --device: one board, as before")
        << QStringList{"--device", "serial:A1", "selftest", "--note-for", "serial:A1=x"} << false
        << QStringList{"serial:A1"} << "serial:A1=x";
    QTest::newRow("--all") << QStringList{"selftest", "--all"} << true << QStringList{} << "";
    QTest::newRow("--device twice, a note each, '=' kept in the note")
        << QStringList{"--device",
                       "serial:A1",
                       "selftest",
                       "--device=port:1-2",
                       "--note-for",
                       "serial:A1=a=b",
                       "--note-for=port:1-2=",
                       "--output-dir",
                       "out"}
        << true << QStringList{"serial:A1", "port:1-2"} << "serial:A1=a=b;port:1-2=";
}

void TestCliParser::severalBoards() {
    QFETCH(QStringList, arguments);
    const auto result = CliParser::parse(arguments);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QTEST(result.invocation.severalBoards(), "several");
    QTEST(result.invocation.devices, "devices");
    QStringList notes;
    for (const auto& [selector, text] : result.invocation.notesFor)
        notes.append(selector + '=' + text);
    QTEST(notes.join(';'), "notesFor");
}

void TestCliParser::refusesUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("command"); // whose --help the hint points to

    QTest::newRow("nothing") << QStringList{} << "no command given"
                             << "";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command 'frobnicate'"
                                     << "";
    QTest::newRow("unknown option")
        << QStringList{"list", "--verbose"} << "unknown option '--verbose'"
        << "list";
    QTest::newRow("option of another command")
        << QStringList{"get", "--repeat", "2"} << "unknown option '--repeat'"
        << "get";
    QTest::newRow("missing value")
        << QStringList{"selftest", "--junit"} << "the option '--junit' needs a value"
        << "selftest";
    QTest::newRow("timeout zero") << QStringList{"--timeout-ms", "0", "get"}
                                  << "--timeout-ms needs a whole number of milliseconds from 1 "
                                     "to 600000, not '0'"
                                  << "get";
    QTest::newRow("timeout not a number")
        << QStringList{"get", "--timeout-ms", "1e3"}
        << "--timeout-ms needs a whole number of milliseconds from 1 to 600000, not '1e3'"
        << "get";
    QTest::newRow("empty device") << QStringList{"--device=", "get"}
                                  << "--device needs a path, serial:S or port:P"
                                  << "get";
    QTest::newRow("set without image")
        << QStringList{"set"} << "set needs channels, --all, --none or --hex"
        << "set";
    QTest::newRow("set with two images") << QStringList{"set", "3", "--all"}
                                         << "set takes only one of: channels, --all, --none, --hex"
                                         << "set";
    QTest::newRow("channel 256") << QStringList{"set", "256"}
                                 << "'256' is not a channel: give a number from 0 to 255, or a "
                                    "range such as 8-15"
                                 << "set";
    QTest::newRow("reversed range") << QStringList{"set", "9-8"}
                                    << "'9-8' is not a channel: give a number from 0 to 255, or a "
                                       "range such as 8-15"
                                    << "set";
    QTest::newRow("short hex") << QStringList{"set", "--hex", "ff"}
                               << "--hex needs exactly 128 hex digits (64 bytes), not 'ff'"
                               << "set";
    QTest::newRow("json and csv") << QStringList{"watch", "--json", "--csv"}
                                  << "choose one of --json and --csv"
                                  << "watch";
    QTest::newRow("negative duration")
        << QStringList{"watch", "--duration", "-1"}
        << "--duration needs a number of seconds above 0 and up to 2000000, not '-1'"
        << "watch";
    QTest::newRow("zero duration")
        << QStringList{"watch", "--duration", "0"}
        << "--duration needs a number of seconds above 0 and up to 2000000, not '0'"
        << "watch";
    QTest::newRow("argument to list")
        << QStringList{"list", "extra"} << "list takes no arguments: 'extra'"
        << "list";
    QTest::newRow("repeat zero") << QStringList{"selftest", "--repeat", "0"}
                                 << "--repeat needs a whole number from 1 to 100000, not '0'"
                                 << "selftest";
    QTest::newRow("unknown sequence") << QStringList{"selftest", "--sequence", "quick"}
                                      << "--sequence needs short or full, not 'quick'"
                                      << "selftest";
    QTest::newRow("settle over the timeout")
        << QStringList{"selftest", "--settle-ms", "101"}
        << "--settle-ms needs a whole number of milliseconds from 1 to the step timeout (100), "
           "not '101'"
        << "selftest";
    QTest::newRow("settle zero") << QStringList{"selftest", "--settle-ms", "0"}
                                 << "--settle-ms needs a whole number of milliseconds from 1 to "
                                    "the step timeout (100), not '0'"
                                 << "selftest";
    QTest::newRow("count too large")
        << QStringList{"latency", "--count", "1000001"}
        << "--count needs a whole number from 1 to 1000000, not '1000001'"
        << "latency";
    QTest::newRow("flag with a value")
        << QStringList{"list", "--json=yes"} << "the option '--json' takes no value"
        << "list";
    QTest::newRow("list, JSON and selectors")
        << QStringList{"list", "--json", "--selectors"} << "choose one of --json and --selectors"
        << "list";
    // Options that would change nothing are refused rather than ignored.
    QTest::newRow("list, a timeout") << QStringList{"--timeout-ms", "50", "list"}
                                     << "list waits for no acknowledgment: --timeout-ms does not "
                                        "apply"
                                     << "list";
    QTest::newRow("history, a timeout")
        << QStringList{"history", "--timeout-ms=50"}
        << "history waits for no acknowledgment: --timeout-ms does not apply"
        << "history";
    QTest::newRow("watch, a timeout")
        << QStringList{"watch", "--timeout-ms", "50"}
        << "watch waits for no acknowledgment: --timeout-ms does not apply"
        << "watch";
    QTest::newRow("list, a device") << QStringList{"--device", "serial:A1", "list"}
                                    << "list shows every device: --device does not apply"
                                    << "list";
    // A command's own option before the command takes the command word as its value.
    QTest::newRow("command word as an option's value")
        << QStringList{"--hex", "set", "--hex", "ff"}
        << "'set' was read as the value of an option: give the command first, then its options"
        << "set";
    QTest::newRow("command word as an option's value, an argument after it")
        << QStringList{"--hex", "set", "3"}
        << "'set' was read as the value of an option: give the command first, then its options"
        << "set";
    QTest::newRow("help about an unknown command")
        << QStringList{"help", "frobnicate"} << "unknown command 'frobnicate'"
        << "";
    QTest::newRow("two boards for set")
        << QStringList{"--device", "serial:A1", "--device", "serial:B2", "set", "1"}
        << "set works on one board: give --device once"
        << "set";
    QTest::newRow("--all and --device") << QStringList{"selftest", "--all", "--device", "serial:A1"}
                                        << "choose one of --all and --device"
                                        << "selftest";
    QTest::newRow("a note for no selector")
        << QStringList{"selftest", "--all", "--note-for", "=lot 7"}
        << "--note-for needs SELECTOR=TEXT, such as serial:A1=lot 7, not '=lot 7'"
        << "selftest";
    QTest::newRow("a note without =") << QStringList{"selftest", "--all", "--note-for", "serial:A1"}
                                      << "--note-for needs SELECTOR=TEXT, such as serial:A1=lot 7, "
                                         "not 'serial:A1'"
                                      << "selftest";
    QTest::newRow("one board's note twice")
        << QStringList{"selftest",    "--all",      "--note-for",
                       "serial:A1=x", "--note-for", "serial:A1=y"}
        << "--note-for serial:A1 is given twice"
        << "selftest";
    QTest::newRow("a board's note too long")
        << QStringList{"selftest", "--all", "--note-for", "serial:A1=" + QString(1001, 'x')}
        << "--note-for takes at most 1000 characters of note"
        << "selftest";
    QTest::newRow("--output-dir empty")
        << QStringList{"selftest", "--all", "--output-dir="} << "--output-dir needs a folder"
        << "selftest";
}

void TestCliParser::refusesUsage() {
    QFETCH(QStringList, arguments);
    const auto result = CliParser::parse(arguments);
    QVERIFY(!result.ok());
    QTEST(result.error, "error");
    QTEST(result.command, "command");
}

void TestCliParser::helpAndVersion_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("command");

    const int help = int(CliInvocation::Action::Help);
    QTest::newRow("--help") << QStringList{"--help"} << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << help << "";
    QTest::newRow("command --help") << QStringList{"selftest", "--help"} << help << "selftest";
    QTest::newRow("help command") << QStringList{"help", "watch"} << help << "watch";
    QTest::newRow("help beats a bad value") << QStringList{"set", "999", "--help"} << help << "set";
    QTest::newRow("--version") << QStringList{"--version"} << int(CliInvocation::Action::Version)
                               << "";
}

void TestCliParser::helpAndVersion() {
    QFETCH(QStringList, arguments);
    const auto result = CliParser::parse(arguments);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QTEST(int(result.invocation.action), "action");
    QTEST(result.invocation.command, "command");
}

void TestCliParser::setBuildsTheImage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("on");

    QList<int> all;
    for (int n = 0; n < 256; ++n)
        all.append(n);
    QTest::newRow("channels") << QStringList{"set", "0", "9", "255"} << QList<int>{0, 9, 255};
    QTest::newRow("range and repeat")
        << QStringList{"set", "6-10", "8"} << QList<int>{6, 7, 8, 9, 10};
    QTest::newRow("all") << QStringList{"set", "--all"} << all;
    QTest::newRow("none") << QStringList{"set", "--none"} << QList<int>{};
    // Byte 1 = 0x81: channels 8 and 15; byte 31 = 0x80: channel 255; bytes 32 to 63 carry
    // no channel.
    QTest::newRow("hex") << QStringList{"set", "--hex",
                                        "0081" + QString(58, '0') + "80" + QString(62, '0') + "01"}
                         << QList<int>{8, 15, 255};
}

void TestCliParser::setBuildsTheImage() {
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, on);
    const auto result = CliParser::parse(arguments);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(PayloadText::channelsOn(result.invocation.image), on);
}

void TestCliParser::hexRoundTrip() {
    Payload payload{};
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = quint8(i * 37 + 5);
    const QString hex = PayloadText::toHex(payload);
    QCOMPARE(hex.size(), 128);
    QCOMPARE(hex.left(6), "052a4f");
    QCOMPARE(PayloadText::fromHex(hex), payload);
    QCOMPARE(PayloadText::fromHex(hex.toUpper()), payload);
    QVERIFY(!PayloadText::fromHex(hex.left(127) + "g"));
    QVERIFY(!PayloadText::fromHex(hex + "00"));
    QCOMPARE(PayloadText::channelList({}), "-");
    QCOMPARE(PayloadText::channelList({3, 200}), "3 200");
}

void TestCliParser::latencySummary() {
    QList<double> samples;
    for (int i = 100; i >= 1; --i)
        samples.append(i * 0.01); // 0.01 .. 1.00 ms, given in reverse
    const LatencySummary summary(samples);
    QCOMPARE(summary.samples(), 100);
    QCOMPARE(summary.minMs(), 0.01);
    QCOMPARE(summary.medianMs(), (0.50 + 0.51) / 2);
    QCOMPARE(summary.p99Ms(), 0.99);
    QCOMPARE(summary.maxMs(), 1.00);

    const LatencySummary odd({3.0, 1.0, 2.0});
    QCOMPARE(odd.medianMs(), 2.0);
    QCOMPARE(odd.p99Ms(), 3.0);
    const LatencySummary empty({});
    QCOMPARE(empty.samples(), 0);
    QVERIFY(empty.histogram().isEmpty());
}

void TestCliParser::histogramCountsEverySample() {
    const LatencySummary summary({1.0, 1.0, 1.0, 1.5, 2.0, 3.0});
    const QStringList lines = summary.histogram(4, 10);
    QCOMPARE(lines.size(), 4);
    int total = 0;
    for (const QString& line : lines)
        total += line.section(' ', -1).toInt();
    QCOMPARE(total, 6);
    QVERIFY2(lines.first().contains("########## 3"), qPrintable(lines.first())); // the tallest
    QVERIFY2(lines.last().endsWith(" 1"), qPrintable(lines.last()));             // max lands last
    // All samples equal: one bin.
    QCOMPARE(LatencySummary({0.2, 0.2}).histogram().size(), 1);
}

void TestCliParser::helpFitsATerminal() {
    QCOMPARE(HelpText::wrap("  --opt X  one two three four", 24),
             "  --opt X  one two three\n           four");
    QCOMPARE(HelpText::wrap("Plain words that go on", 10), "Plain\nwords that\ngo on");

    QTranslator french;
    QVERIFY(french.load(":/i18n/trellane-cli_fr.qm"));
    for (bool inFrench : {false, true}) {
        if (inFrench)
            QCoreApplication::installTranslator(&french);
        QStringList texts{HelpText::general()};
        for (const QString& command : CliParser::commands())
            texts.append(HelpText::command(command));
        for (const QString& text : texts) {
            const QStringList lines = text.split('\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                QVERIFY2(lines[i].size() <= 79, qPrintable(lines[i]));
                // A continuation line follows a line that was full: its first word did not fit
                // there, so no sentence is broken early.
                // (A bracketed group of a usage line is one word, as is a French word with the
                // punctuation after its space.)
                static const QRegularExpression continuation(
                    "^ {5,}(\\[[^\\]]*\\]|\\([^)]*\\)|\\S+(?: [;:!?\u00bb])?)");
                const auto match = continuation.match(lines[i]);
                if (i > 0 && match.hasMatch() && !lines[i - 1].trimmed().isEmpty())
                    QVERIFY2(lines[i - 1].size() + 1 + match.capturedLength(1) > 79,
                             qPrintable(lines[i - 1] + '\n' + lines[i]));
            }
        }
        QCOMPARE(texts.first().startsWith("Usage : "), inFrench);
    }
    QCoreApplication::removeTranslator(&french);
}

void TestCliParser::usageLinesListEveryOption_data() {
    QTest::addColumn<QString>("command");
    for (const QString& command : CliParser::commands())
        QTest::newRow(qPrintable(command)) << command;
}

// The usage line names every option the help describes, and the parser takes each of them.
void TestCliParser::usageLinesListEveryOption() {
    QFETCH(QString, command);
    const QString help = HelpText::command(command);
    const qsizetype blank = help.indexOf("\n\n");
    QString usage = help.left(blank);
    static const QRegularExpression option("--[a-z-]+");
    QStringList inUsage;
    for (const auto& match : option.globalMatch(usage))
        inUsage << match.captured();
    QStringList described;
    static const QRegularExpression item("^  (?:-h, )?(--[a-z-]+)",
                                         QRegularExpression::MultilineOption);
    for (const auto& match : item.globalMatch(help.mid(blank)))
        described << match.captured(1);
    described.removeAll("--help");
    inUsage.sort();
    described.sort();
    inUsage.removeDuplicates();
    QCOMPARE(inUsage, described);
    for (const QString& name : inUsage) {
        const auto result = CliParser::parse({command, name});
        QVERIFY2(!result.error.startsWith("unknown option"), qPrintable(result.error));
    }
}

void TestCliParser::languageFromTheEnvironment_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("french");

    QTest::addColumn<bool>("named"); // else the system's own language decides

    QTest::newRow("nothing set") << QStringList{} << false << false;
    QTest::newRow("C") << QStringList{"LANG=C"} << false << true;
    QTest::newRow("LANG fr_FR") << QStringList{"LANG=fr_FR.UTF-8"} << true << true;
    QTest::newRow("LANG fr_CA") << QStringList{"LANG=fr_CA.UTF-8"} << true << true;
    QTest::newRow("LC_MESSAGES wins over LANG")
        << QStringList{"LANG=fr_FR.UTF-8", "LC_MESSAGES=en_GB.UTF-8"} << false << true;
    QTest::newRow("LC_ALL wins over both")
        << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=C", "LC_ALL=fr_BE.UTF-8"} << true << true;
    QTest::newRow("empty LC_ALL is unset") << QStringList{"LC_ALL=", "LANG=fr_FR"} << true << true;
    QTest::newRow("empty variables only") << QStringList{"LC_ALL=", "LANG="} << false << false;
    QTest::newRow("frisian is not french") << QStringList{"LANG=fy_NL.UTF-8"} << false << true;
}

void TestCliParser::languageFromTheEnvironment() {
    QFETCH(QStringList, variables);
    QProcessEnvironment environment;
    for (const QString& variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QTEST(CliLanguage::isFrench(environment), "french");
    QTEST(CliLanguage::namesLocale(environment), "named");
}

QTEST_GUILESS_MAIN(TestCliParser)
#include "tst_cliparser.moc"
