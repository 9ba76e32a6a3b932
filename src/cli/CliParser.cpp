// SPDX-License-Identifier: MIT
#include "CliParser.h"

#include "PayloadText.h"
#include "RunRecord.h"
#include "SelfTest.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {
constexpr QLatin1StringView kDevice{"device"};
constexpr QLatin1StringView kTimeout{"timeout-ms"};
constexpr QLatin1StringView kHelp{"help"};
constexpr QLatin1StringView kVersion{"version"};
constexpr QLatin1StringView kJson{"json"};
constexpr QLatin1StringView kCsv{"csv"};
constexpr QLatin1StringView kJunit{"junit"};
constexpr QLatin1StringView kSelectors{"selectors"};
constexpr QLatin1StringView kAll{"all"};
constexpr QLatin1StringView kNone{"none"};
constexpr QLatin1StringView kHex{"hex"};
constexpr QLatin1StringView kDuration{"duration"};
constexpr QLatin1StringView kRepeat{"repeat"};
constexpr QLatin1StringView kKeep{"keep"};
constexpr QLatin1StringView kSequence{"sequence"};
constexpr QLatin1StringView kSettle{"settle-ms"};
constexpr QLatin1StringView kCount{"count"};
constexpr QLatin1StringView kNote{"note"};
constexpr QLatin1StringView kNoteFor{"note-for"};
constexpr QLatin1StringView kOutputDir{"output-dir"};
constexpr QLatin1StringView kStore{"store"};
constexpr QLatin1StringView kNoStore{"no-store"};
constexpr QLatin1StringView kSince{"since"};
constexpr QLatin1StringView kVerdict{"verdict"};
constexpr QLatin1StringView kLimit{"limit"};
constexpr QLatin1StringView kChannel{"channel"};
constexpr QLatin1StringView kSummary{"summary"};
constexpr QLatin1StringView kHelpCommand{"help"};

constexpr int kMaxTimeoutMs = SelfTestOptions::MaxTimeoutMs;
constexpr int kMaxRepeat = SelfTestOptions::MaxRepeat;
constexpr int kMaxCount = 1000000;
constexpr int kMaxLimit = 100000000;
constexpr int kMaxNoteLength = RunRecord::MaxNoteLength;
// What a QTimer can count in milliseconds: about 23 days.
constexpr double kMaxDurationSeconds = 2000000.0;

// Descriptions stay empty: the help text is our own, translated as a whole.
QCommandLineOption flag(const QString& name) {
    return QCommandLineOption(name);
}
QCommandLineOption valued(const QString& name) {
    return QCommandLineOption(name, QString(), QStringLiteral("value"));
}

void addGlobalOptions(QCommandLineParser& parser) {
    parser.addOption(valued(kDevice));
    parser.addOption(valued(kTimeout));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));
    parser.addOption(flag(kVersion));
}

void addCommandOptions(QCommandLineParser& parser, const QString& command) {
    if (command == QLatin1String("list")) {
        parser.addOption(flag(kJson));
        parser.addOption(flag(kSelectors));
    } else if (command == QLatin1String("set")) {
        parser.addOption(flag(kAll));
        parser.addOption(flag(kNone));
        parser.addOption(valued(kHex));
    } else if (command == QLatin1String("get")) {
        parser.addOption(flag(kJson));
    } else if (command == QLatin1String("watch")) {
        parser.addOption(flag(kJson));
        parser.addOption(flag(kCsv));
        parser.addOption(valued(kDuration));
    } else if (command == QLatin1String("selftest")) {
        parser.addOption(valued(kRepeat));
        parser.addOption(valued(kJson));
        parser.addOption(valued(kJunit));
        parser.addOption(valued(kCsv));
        parser.addOption(flag(kKeep));
        parser.addOption(valued(kSequence));
        parser.addOption(valued(kSettle));
        parser.addOption(valued(kNote));
        parser.addOption(valued(kNoteFor));
        parser.addOption(valued(kStore));
        parser.addOption(flag(kNoStore));
        parser.addOption(flag(kAll));
        parser.addOption(valued(kOutputDir));
    } else if (command == QLatin1String("history")) {
        parser.addOption(valued(kStore));
        parser.addOption(valued(kSince));
        parser.addOption(valued(kVerdict));
        parser.addOption(valued(kLimit));
        parser.addOption(valued(kChannel));
        parser.addOption(flag(kSummary));
        parser.addOption(flag(kJson));
        parser.addOption(flag(kCsv));
    } else if (command == QLatin1String("latency")) {
        parser.addOption(valued(kCount));
        parser.addOption(flag(kJson));
    }
}

// The commands that wait for an acknowledgment.
bool takesTimeout(const QString& command) {
    return command != QLatin1String("list") && command != QLatin1String("watch") &&
           command != QLatin1String("history");
}

QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
} // namespace

QStringList CliParser::commands() {
    return {QStringLiteral("list"),   QStringLiteral("set"),      QStringLiteral("get"),
            QStringLiteral("watch"),  QStringLiteral("selftest"), QStringLiteral("latency"),
            QStringLiteral("history")};
}

CliParser::Result CliParser::parse(const QStringList& arguments) {
    Result result;
    const QString command = findCommand(arguments);
    if (command.isEmpty()) {
        QCommandLineParser parser;
        addGlobalOptions(parser);
        if (!parser.parse(QStringList{QStringLiteral("trellane-cli")} + arguments)) {
            result.error = parserError(parser);
        } else if (parser.isSet(kHelp)) {
            result.invocation.action = CliInvocation::Action::Help;
        } else if (parser.isSet(kVersion)) {
            result.invocation.action = CliInvocation::Action::Version;
        } else {
            result.error = tr("no command given");
        }
        return result;
    }
    if (command != kHelpCommand && !commands().contains(command)) {
        result.error = tr("unknown command '%1'").arg(command);
        return result;
    }
    result.command = command == kHelpCommand ? QString() : command;
    result.invocation.command = result.command;
    parseCommand(arguments, result);
    return result;
}

// The first argument that is neither an option nor the value of a global option.
QString CliParser::findCommand(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (argument == dashed(kDevice) || argument == dashed(kTimeout)) {
            ++i;
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return argument;
    }
    return {};
}

bool CliParser::parseCommand(const QStringList& arguments, Result& result) {
    QCommandLineParser parser;
    addGlobalOptions(parser);
    addCommandOptions(parser, result.command);
    if (!parser.parse(QStringList{QStringLiteral("trellane-cli")} + arguments)) {
        result.error = parserError(parser);
        return false;
    }
    CliInvocation& invocation = result.invocation;
    QStringList positional = parser.positionalArguments();
    // An option of the command's given before it takes the command word as its value.
    const QString word = result.command.isEmpty() ? QString(kHelpCommand) : result.command;
    if (positional.value(0) != word) {
        result.error =
            tr("'%1' was read as the value of an option: give the command first, then its options")
                .arg(word);
        return false;
    }
    const bool helpCommand = word == kHelpCommand;
    positional.removeFirst();
    if (parser.isSet(kHelp) || helpCommand) {
        invocation.action = CliInvocation::Action::Help;
        if (helpCommand && !positional.isEmpty()) {
            if (!commands().contains(positional.first())) {
                result.error = tr("unknown command '%1'").arg(positional.first());
                return false;
            }
            invocation.command = positional.first();
        }
        return true;
    }
    if (parser.isSet(kVersion)) {
        invocation.action = CliInvocation::Action::Version;
        return true;
    }

    // Options that would change nothing are refused, so a script learns it at once.
    if (!takesTimeout(result.command) && parser.isSet(kTimeout)) {
        result.error =
            tr("%1 waits for no acknowledgment: --timeout-ms does not apply").arg(result.command);
        return false;
    }
    if (result.command == QLatin1String("list") && parser.isSet(kDevice)) {
        result.error = tr("list shows every device: --device does not apply");
        return false;
    }
    invocation.devices = parser.values(kDevice);
    invocation.device = invocation.devices.value(0);
    if (invocation.devices.contains(QString())) {
        result.error = tr("--device needs a path, serial:S or port:P");
        return false;
    }
    // Only the self-test takes several boards; elsewhere a second --device is a mistake.
    if (invocation.devices.size() > 1 && result.command != QLatin1String("selftest")) {
        result.error = tr("%1 works on one board: give --device once").arg(result.command);
        return false;
    }
    if (parser.isSet(kTimeout)) {
        const auto timeout = wholeNumber(parser.value(kTimeout), 1, kMaxTimeoutMs);
        if (!timeout) {
            result.error = tr("--timeout-ms needs a whole number of milliseconds from 1 to %1, "
                              "not '%2'")
                               .arg(kMaxTimeoutMs)
                               .arg(parser.value(kTimeout));
            return false;
        }
        invocation.timeoutMs = *timeout;
    }
    if (result.command == QLatin1String("set"))
        return parseSetImage(parser, positional, result);
    if (!positional.isEmpty()) {
        result.error = tr("%1 takes no arguments: '%2'").arg(result.command, positional.first());
        return false;
    }
    return checkCommandValues(parser, result);
}

bool CliParser::checkCommandValues(const QCommandLineParser& parser, Result& result) {
    CliInvocation& invocation = result.invocation;
    const QString& command = result.command;
    const bool valuedJson = command == QLatin1String("selftest");
    if (!valuedJson && parser.isSet(kJson))
        invocation.format = CliInvocation::Format::Json;
    if (command == QLatin1String("list")) {
        invocation.selectors = parser.isSet(kSelectors);
        if (invocation.selectors && parser.isSet(kJson)) {
            result.error = tr("choose one of --json and --selectors");
            return false;
        }
    }

    if (command == QLatin1String("watch") || command == QLatin1String("history")) {
        if (parser.isSet(kJson) && parser.isSet(kCsv)) {
            result.error = tr("choose one of --json and --csv");
            return false;
        }
        if (parser.isSet(kCsv))
            invocation.format = CliInvocation::Format::Csv;
    }
    if (command == QLatin1String("watch")) {
        if (parser.isSet(kDuration)) {
            bool number = false;
            const double seconds = parser.value(kDuration).toDouble(&number);
            if (!number || !(seconds > 0) || seconds > kMaxDurationSeconds) {
                result.error =
                    tr("--duration needs a number of seconds above 0 and up to %1, not '%2'")
                        .arg(static_cast<qint64>(kMaxDurationSeconds))
                        .arg(parser.value(kDuration));
                return false;
            }
            invocation.durationSeconds = seconds;
        }
    }

    if (command == QLatin1String("selftest")) {
        if (parser.isSet(kRepeat)) {
            const auto repeat = wholeNumber(parser.value(kRepeat), 1, kMaxRepeat);
            if (!repeat) {
                result.error = tr("--repeat needs a whole number from 1 to %1, not '%2'")
                                   .arg(kMaxRepeat)
                                   .arg(parser.value(kRepeat));
                return false;
            }
            invocation.repeat = *repeat;
        }
        invocation.jsonFile = parser.value(kJson);
        invocation.junitFile = parser.value(kJunit);
        invocation.csvFile = parser.value(kCsv);
        for (const QLatin1StringView name : {kJson, kJunit, kCsv}) {
            if (parser.isSet(name) && parser.value(name).isEmpty()) {
                result.error = tr("%1 needs a file name").arg(dashed(name));
                return false;
            }
        }
        invocation.keep = parser.isSet(kKeep);
        if (parser.isSet(kSequence)) {
            const QString sequence = parser.value(kSequence);
            if (sequence == QLatin1String("short")) {
                invocation.sequence = SelfTestSequence::Short;
            } else if (sequence != QLatin1String("full")) {
                result.error = tr("--sequence needs short or full, not '%1'").arg(sequence);
                return false;
            }
        }
        if (parser.isSet(kSettle)) {
            // The settle time cannot usefully pass the timeout, which it is checked against
            // once the timeout is known.
            const auto settle = wholeNumber(parser.value(kSettle), 1, kMaxTimeoutMs);
            if (!settle || *settle > invocation.timeoutMs) {
                result.error = tr("--settle-ms needs a whole number of milliseconds from 1 to "
                                  "the step timeout (%1), not '%2'")
                                   .arg(invocation.timeoutMs)
                                   .arg(parser.value(kSettle));
                return false;
            }
            invocation.settleMs = *settle;
        }
    }

    if (command == QLatin1String("selftest") || command == QLatin1String("history")) {
        if (parser.isSet(kStore) && parser.value(kStore).isEmpty()) {
            result.error = tr("--store needs a file or a postgresql:// address");
            return false;
        }
        invocation.store = parser.value(kStore);
    }
    if (command == QLatin1String("selftest")) {
        invocation.note = parser.value(kNote);
        if (invocation.note.size() > kMaxNoteLength) {
            result.error = tr("--note takes at most %1 characters").arg(kMaxNoteLength);
            return false;
        }
        invocation.noStore = parser.isSet(kNoStore);
        if (invocation.noStore && parser.isSet(kStore)) {
            result.error = tr("choose one of --store and --no-store");
            return false;
        }
        if (!checkSeveralBoards(parser, result))
            return false;
    }
    if (command == QLatin1String("history") && !checkHistoryValues(parser, result))
        return false;

    if (command == QLatin1String("latency") && parser.isSet(kCount)) {
        const auto count = wholeNumber(parser.value(kCount), 1, kMaxCount);
        if (!count) {
            result.error = tr("--count needs a whole number from 1 to %1, not '%2'")
                               .arg(kMaxCount)
                               .arg(parser.value(kCount));
            return false;
        }
        invocation.count = *count;
    }
    return true;
}

bool CliParser::checkSeveralBoards(const QCommandLineParser& parser, Result& result) {
    CliInvocation& invocation = result.invocation;
    invocation.allBoards = parser.isSet(kAll);
    if (invocation.allBoards && !invocation.devices.isEmpty()) {
        result.error = tr("choose one of --all and --device");
        return false;
    }
    if (parser.isSet(kOutputDir)) {
        invocation.outputDir = parser.value(kOutputDir);
        if (invocation.outputDir.isEmpty()) {
            result.error = tr("--output-dir needs a folder");
            return false;
        }
    }
    for (const QString& value : parser.values(kNoteFor)) {
        const qsizetype equals = value.indexOf(QLatin1Char('='));
        const QString selector = value.left(equals);
        if (equals <= 0) {
            result.error =
                tr("--note-for needs SELECTOR=TEXT, such as serial:A1=lot 7, not '%1'").arg(value);
            return false;
        }
        const QString text = value.mid(equals + 1);
        if (text.size() > kMaxNoteLength) {
            result.error = tr("--note-for takes at most %1 characters of note").arg(kMaxNoteLength);
            return false;
        }
        for (const auto& [earlier, note] : std::as_const(invocation.notesFor)) {
            if (earlier == selector) {
                result.error = tr("--note-for %1 is given twice").arg(selector);
                return false;
            }
        }
        invocation.notesFor.append({selector, text});
    }
    return true;
}

bool CliParser::checkHistoryValues(const QCommandLineParser& parser, Result& result) {
    CliInvocation& invocation = result.invocation;
    if (parser.isSet(kSince)) {
        // A date is its midnight, UTC as the store's times.
        const QString text = parser.value(kSince);
        QDateTime since = QDateTime::fromString(text, Qt::ISODate);
        if (!since.isValid()) {
            const QDate date = QDate::fromString(text, Qt::ISODate);
            if (date.isValid())
                since = date.startOfDay(Qt::UTC);
        } else if (since.timeSpec() == Qt::LocalTime) {
            since.setTimeSpec(Qt::UTC);
        }
        if (!since.isValid()) {
            result.error = tr("--since needs a date such as 2026-12-01 or 2026-12-01T08:30:00 "
                              "(UTC), not '%1'")
                               .arg(text);
            return false;
        }
        invocation.since = since;
    }
    if (parser.isSet(kVerdict)) {
        const QString verdict = parser.value(kVerdict);
        if (verdict != QLatin1String("pass") && verdict != QLatin1String("fail")) {
            result.error = tr("--verdict needs pass or fail, not '%1'").arg(verdict);
            return false;
        }
        invocation.pass = verdict == QLatin1String("pass");
    }
    if (parser.isSet(kLimit)) {
        const auto limit = wholeNumber(parser.value(kLimit), 1, kMaxLimit);
        if (!limit) {
            result.error = tr("--limit needs a whole number from 1 to %1, not '%2'")
                               .arg(kMaxLimit)
                               .arg(parser.value(kLimit));
            return false;
        }
        invocation.limit = *limit;
    }
    if (parser.isSet(kChannel)) {
        const auto channel = wholeNumber(parser.value(kChannel), 0, PayloadChannels - 1);
        if (!channel) {
            result.error =
                tr("--channel needs a channel from 0 to 255, not '%1'").arg(parser.value(kChannel));
            return false;
        }
        invocation.channel = *channel;
    }
    invocation.summary = parser.isSet(kSummary);
    if (invocation.summary && invocation.channel >= 0) {
        result.error = tr("choose one of --channel and --summary");
        return false;
    }
    return true;
}

bool CliParser::parseSetImage(const QCommandLineParser& parser, const QStringList& channels,
                              Result& result) {
    const int choices = (channels.isEmpty() ? 0 : 1) + (parser.isSet(kAll) ? 1 : 0) +
                        (parser.isSet(kNone) ? 1 : 0) + (parser.isSet(kHex) ? 1 : 0);
    if (choices == 0) {
        result.error = tr("set needs channels, --all, --none or --hex");
        return false;
    }
    if (choices > 1) {
        result.error = tr("set takes only one of: channels, --all, --none, --hex");
        return false;
    }
    Payload& image = result.invocation.image;
    image.fill(0);
    if (parser.isSet(kAll)) {
        for (int n = 0; n < PayloadChannels; ++n)
            setChannel(image, n, true);
    } else if (parser.isSet(kHex)) {
        const auto parsed = PayloadText::fromHex(parser.value(kHex));
        if (!parsed) {
            result.error = tr("--hex needs exactly 128 hex digits (64 bytes), not '%1'")
                               .arg(parser.value(kHex));
            return false;
        }
        image = *parsed;
    }
    // Each argument a channel list: "3", "8-15" or "3,17,40-47".
    for (const QString& text : channels) {
        const ChannelList list = ChannelList::parse(text.toUtf8().toStdString());
        if (!list.ok() || list.channels.empty()) {
            const bool itemNamed = !list.ok() && list.error != ChannelList::Error::EmptyItem;
            result.error = tr("'%1' is not a channel: give a number from 0 to 255, or a range "
                              "such as 8-15")
                               .arg(itemNamed ? QString::fromStdString(list.item) : text);
            return false;
        }
        for (int n : list.channels)
            setChannel(image, n, true);
    }
    return true;
}

QString CliParser::parserError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return tr("unknown option '%1'").arg(dashed(unknown.first()));
    // Qt's other messages name the option between quotes: say the same in the user's language.
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString text = parser.errorText();
    const QString option = quoted.match(text).captured(1);
    if (text.startsWith(QLatin1String("Missing value")))
        return tr("the option '%1' needs a value").arg(option);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return tr("the option '%1' takes no value").arg(option);
    return text;
}

std::optional<int> CliParser::wholeNumber(const QString& text, int min, int max) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}
