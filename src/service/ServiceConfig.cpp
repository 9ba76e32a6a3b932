// SPDX-License-Identifier: MIT
#include "ServiceConfig.h"

#include "BoardTopicName.h"
#include "TextWrap.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <utility>

namespace {
// Turns the command line and a key = value file into one settings object, or into one message that
// says what is wrong and where it was set. The table of keys drives both the help and the test for
// known names, so a new key needs an entry there and its own reading in load. load works in
// stages: it walks the arguments, reads the file they settle on, lays the command line's values
// over the file's, then converts and checks. Until that last stage values stay raw text, kept in a
// hash with their origin. The first problem ends the load.
struct Key {
    const char* name;
    const char* value; // the placeholder in the help
    const char* help;
};

// Every key of the file, each also an option.
constexpr Key kKeys[] = {
    {"host", QT_TRANSLATE_NOOP("ServiceConfig", "HOST"),
     QT_TRANSLATE_NOOP("ServiceConfig", "broker host name or address (localhost)")},
    {"port", QT_TRANSLATE_NOOP("ServiceConfig", "PORT"),
     QT_TRANSLATE_NOOP("ServiceConfig", "broker port (1883)")},
    {"ca-file", QT_TRANSLATE_NOOP("ServiceConfig", "FILE"),
     QT_TRANSLATE_NOOP("ServiceConfig", "CA certificates to trust: connects with TLS")},
    {"cert-file", QT_TRANSLATE_NOOP("ServiceConfig", "FILE"),
     QT_TRANSLATE_NOOP("ServiceConfig", "client certificate (PEM), with key-file")},
    {"key-file", QT_TRANSLATE_NOOP("ServiceConfig", "FILE"),
     QT_TRANSLATE_NOOP("ServiceConfig", "client private key (PEM), with cert-file")},
    {"username", QT_TRANSLATE_NOOP("ServiceConfig", "NAME"),
     QT_TRANSLATE_NOOP("ServiceConfig", "user name for the broker")},
    {"password-file", QT_TRANSLATE_NOOP("ServiceConfig", "FILE"),
     QT_TRANSLATE_NOOP("ServiceConfig", "file whose first line is the password")},
    {"client-id", QT_TRANSLATE_NOOP("ServiceConfig", "ID"),
     QT_TRANSLATE_NOOP("ServiceConfig",
                       "MQTT client id (trellaned-<host name>); each board's adds -<board>")},
    {"prefix", QT_TRANSLATE_NOOP("ServiceConfig", "TOPIC"),
     QT_TRANSLATE_NOOP("ServiceConfig", "first topic level (trellane)")},
    {"boards", QT_TRANSLATE_NOOP("ServiceConfig", "NAMES"),
     QT_TRANSLATE_NOOP("ServiceConfig",
                       "the boards to serve, by topic name, separated by commas (all)")},
    {"image-interval-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "image/state published at most this often (50)")},
    {"open-timeout-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "wait for a just-opened board's answer (1000)")},
    {"keepalive", QT_TRANSLATE_NOOP("ServiceConfig", "SECONDS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "MQTT keep-alive in seconds (30)")},
    {"reconnect-min-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "first wait before connecting again (500)")},
    {"reconnect-max-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "longest wait before connecting again (30000)")},
    {"selftest-timeout-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "self-test: wait for each step's answer (100)")},
    {"selftest-repeat", QT_TRANSLATE_NOOP("ServiceConfig", "N"),
     QT_TRANSLATE_NOOP("ServiceConfig", "self-test: rounds of the sequence (1)")},
    {"selftest-sequence", QT_TRANSLATE_NOOP("ServiceConfig", "SEQUENCE"),
     QT_TRANSLATE_NOOP("ServiceConfig", "self-test: full or short (full)")},
    {"selftest-settle-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig", "self-test: settle time, 0 derived from the board (0)")},
    {"store", QT_TRANSLATE_NOOP("ServiceConfig", "STORE"),
     QT_TRANSLATE_NOOP(
         "ServiceConfig",
         "record self-test results: an SQLite file or postgresql://user@host/db (none)")},
    {"lock-retry-ms", QT_TRANSLATE_NOOP("ServiceConfig", "MS"),
     QT_TRANSLATE_NOOP("ServiceConfig",
                       "how often a board another program holds is tried again (2000)")},
};

constexpr qint64 kMaxLineBytes = 64 * 1024; // a line of the file, without its newline

struct Setting {
    QString value;
    QString where; // "file:line" or "--key"
};

// An exact, case-sensitive match: "Port" is unknown. "config" is not in the table, so the file
// cannot name another file.
bool isKey(const QString& name) {
    for (const Key& key : kKeys) {
        if (name == QLatin1String(key.name))
            return true;
    }
    return false;
}

// Returns empty text both for a file that cannot be opened and for an empty first line; only
// *error tells them apart, so it has to come in empty.
QString readFirstLine(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    const QByteArray line = file.readLine(4096);
    // Strips line ends only, not spaces, since a password may begin or end with one: "word \r\n"
    // gives "word ".
    return QString::fromUtf8(line).remove(QRegularExpression(QStringLiteral("[\r\n]+$")));
}
} // namespace

QString ServiceConfig::helpText() {
    QList<std::pair<QString, QString>> options{
        {QStringLiteral("--config ") + tr("FILE"),
         tr("settings file (%1)").arg(QLatin1String(DefaultFile))}};
    // The table's texts are only marked for translation there; tr looks them up here, at run time,
    // under the same ServiceConfig context. Key names stay untranslated, as load compares them
    // literally.
    for (const Key& key : kKeys)
        options.append(
            {QStringLiteral("--%1 %2").arg(QLatin1String(key.name), tr(key.value)), tr(key.help)});
    options.append({QStringLiteral("-h, --help"), tr("show this help")});
    options.append({QStringLiteral("--version"), tr("show the version")});
    qsizetype column = 0;
    // Untranslated, the longest is "--selftest-sequence SEQUENCE" with 28 characters, so "--port
    // PORT" with 11 gets 17 spaces of padding.
    for (const auto& option : options)
        column = std::max(column, option.first.size());
    QString text = tr("Usage: trellaned [--config FILE] [--KEY VALUE]...\n"
                      "Serves the boards of this machine on MQTT.\n\n"
                      "Options:\n");
    for (const auto& [option, help] : options)
        text += QStringLiteral("  %1  %2\n").arg(option, -int(column)).arg(help);
    text += tr("\nEach option but --config is also a key of the settings file (\"port = 8883\"); "
               "the command line wins. 'man 8 trellaned' describes the topics.\n");
    return TextWrap::wrap(text);
}

QString ServiceConfig::versionText() {
    return QStringLiteral("trellaned %1\n").arg(QLatin1String(TRELLANE_VERSION));
}

std::optional<ServiceConfig> ServiceConfig::load(const QStringList& arguments, QString* error,
                                                 Request* request) {
    QHash<QString, Setting> settings;
    QString configFile = QLatin1String(DefaultFile);
    bool configNamed = false;
    // Kept apart from the file's settings until the file is read: which file that is depends on
    // --config, which may stand anywhere among the arguments.
    QHash<QString, Setting> fromCommandLine;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Acts at once, before the settings file is read, so a broken file does not get in the way
        // of the help. A fault in an earlier argument is still reported first.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            if (request)
                *request = Request::Help;
            return std::nullopt;
        }
        if (argument == QLatin1String("--version")) {
            if (request)
                *request = Request::Version;
            return std::nullopt;
        }
        QString name = argument;
        QString value;
        if (!name.startsWith(QLatin1String("--"))) {
            *error = tr("%1: not an option").arg(argument);
            return std::nullopt;
        }
        name = name.mid(2);
        // Splits at the first '=' only: "--store=a=b" gives the value "a=b", and "--port=" an
        // empty value that the number check refuses later.
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        // The option first: an unknown one is named as such, whatever follows it.
        if (name != QLatin1String("config") && !isKey(name)) {
            *error = tr("--%1: unknown option ('trellaned --help' lists them)").arg(name);
            return std::nullopt;
        }
        // Without '=' the next argument is the value, whatever it looks like, and ++i keeps the
        // loop from reading it as an option: "--port 8883" uses up two arguments.
        if (equals < 0) {
            if (i + 1 >= arguments.size()) {
                *error = tr("--%1: a value is needed").arg(name);
                return std::nullopt;
            }
            value = arguments[++i];
        }
        if (name == QLatin1String("config")) {
            configFile = value;
            configNamed = true;
        } else {
            // insert replaces, so the last of repeated options wins. The origin is written with
            // "--", which fail later uses to tell an option from a line of the file.
            fromCommandLine.insert(name, {value, QStringLiteral("--") + name});
        }
    }

    // Without --config, a missing default file leaves the defaults.
    QFile file(configFile);
    // A file named with --config has to be there, even if the name equals the default; a default
    // file that exists but cannot be read is an error too.
    if (configNamed || file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = tr("%1: cannot read: %2").arg(configFile, file.errorString());
            return std::nullopt;
        }
        int lineNumber = 0;
        while (!file.atEnd()) {
            ++lineNumber;
            const QString where = QStringLiteral("%1:%2").arg(configFile).arg(lineNumber);
            // The extra byte leaves room for the newline of a line of exactly kMaxLineBytes, so a
            // full-size line still ends in '\n' and passes the test below.
            const QByteArray raw = file.readLine(kMaxLineBytes + 1);
            // Cut short, the rest of the line would read as a line of its own: a setting nobody
            // wrote.
            if (!raw.endsWith('\n') && !file.atEnd()) {
                *error = tr("%1: longer than %2 bytes").arg(where).arg(kMaxLineBytes);
                return std::nullopt;
            }
            // Trimmed before the tests below, so an indented '#' still starts a comment. A '#'
            // further on belongs to the value: "port = 8883 # TLS" fails as a number.
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
                line.startsWith(QLatin1Char(';')))
                continue;
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0) {
                *error = tr("%1: not a \"key = value\" line").arg(where);
                return std::nullopt;
            }
            const QString name = line.left(equals).trimmed();
            if (!isKey(name)) {
                *error = tr("%1: %2: unknown key").arg(where, name);
                return std::nullopt;
            }
            settings.insert(name, {line.mid(equals + 1).trimmed(), where});
        }
    }
    // Replaces the whole record, origin included, so an error in an overriding value names the
    // option and not the line it displaced.
    for (auto it = fromCommandLine.cbegin(); it != fromCommandLine.cend(); ++it)
        settings.insert(it.key(), it.value());

    ServiceConfig config;
    // Writes the message with the origin of the key's value and returns std::nullopt, so a check
    // can end load with "return fail(...)". An option's origin already holds the key; a file's
    // gets it added: "my.conf:3: port: ...".
    auto fail = [&](const QString& key, const QString& why) {
        const Setting& setting = settings[key];
        *error = setting.where.startsWith(QLatin1String("--"))
                     ? tr("%1: %2").arg(setting.where, why)
                     : tr("%1: %2: %3").arg(setting.where, key, why);
        return std::nullopt;
    };
    // True when the key is absent or its value was stored, false once the error is written.
    // contains comes first because settings[key] would add an empty entry for an absent key. Both
    // bounds are allowed.
    auto number = [&](const QString& key, int low, int high, int* out) {
        if (!settings.contains(key))
            return true;
        bool ok = false;
        const int value = settings[key].value.toInt(&ok);
        if (!ok || value < low || value > high) {
            fail(key, tr("not a whole number from %1 to %2: \"%3\"")
                          .arg(low)
                          .arg(high)
                          .arg(settings[key].value));
            return false;
        }
        *out = value;
        return true;
    };
    // Opens the file on trial, so that a wrong path is reported with its key and origin rather
    // than at first use. Only the path is stored; candidate closes the file when it goes out of
    // scope.
    auto readable = [&](const QString& key, QString* out) {
        if (!settings.contains(key))
            return true;
        const QString path = settings[key].value;
        QFile candidate(path);
        if (path.isEmpty() || !candidate.open(QIODevice::ReadOnly)) {
            fail(key, tr("cannot read \"%1\": %2").arg(path, candidate.errorString()));
            return false;
        }
        *out = path;
        return true;
    };

    if (settings.contains(QStringLiteral("host")))
        config.mqtt.host = settings[QStringLiteral("host")].value;
    if (config.mqtt.host.isEmpty())
        return fail(QStringLiteral("host"), tr("empty"));
    // || stops at the first call that returns false, so *error holds the first problem in this
    // order and no later one overwrites it.
    if (!number(QStringLiteral("port"), 1, 65535, &config.mqtt.port) ||
        !number(QStringLiteral("keepalive"), 5, 65535, &config.mqtt.keepAliveSeconds) ||
        !number(QStringLiteral("reconnect-min-ms"), 10, 3600000, &config.mqtt.reconnectMinMs) ||
        !number(QStringLiteral("reconnect-max-ms"), 10, 3600000, &config.mqtt.reconnectMaxMs) ||
        !number(QStringLiteral("image-interval-ms"), 0, 60000, &config.imageIntervalMs) ||
        !number(QStringLiteral("open-timeout-ms"), 1, 60000, &config.openTimeoutMs) ||
        !number(QStringLiteral("selftest-timeout-ms"), 1, 60000, &config.selfTest.timeoutMs) ||
        !number(QStringLiteral("selftest-repeat"), 1, 1000, &config.selfTest.repeat) ||
        !number(QStringLiteral("selftest-settle-ms"), 0, 60000, &config.selfTest.settleMs) ||
        !number(QStringLiteral("lock-retry-ms"), 10, 3600000, &config.lockRetryMs) ||
        !readable(QStringLiteral("ca-file"), &config.mqtt.caFile) ||
        !readable(QStringLiteral("cert-file"), &config.mqtt.certFile) ||
        !readable(QStringLiteral("key-file"), &config.mqtt.keyFile) ||
        !readable(QStringLiteral("password-file"), &config.passwordFile))
        return std::nullopt;
    if (config.mqtt.reconnectMaxMs < config.mqtt.reconnectMinMs)
        return fail(QStringLiteral("reconnect-max-ms"), tr("less than reconnect-min-ms"));
    // True when exactly one of the two is set. The error is laid on the one given, because only
    // that one has an origin to name: with just cert-file set, given is "cert-file".
    if (config.mqtt.certFile.isEmpty() != config.mqtt.keyFile.isEmpty()) {
        const QString given = config.mqtt.certFile.isEmpty() ? QStringLiteral("key-file")
                                                             : QStringLiteral("cert-file");
        return fail(given, tr("cert-file and key-file go together"));
    }
    if (!config.mqtt.certFile.isEmpty() && config.mqtt.caFile.isEmpty())
        return fail(QStringLiteral("cert-file"), tr("a client certificate needs ca-file (TLS)"));
    if (const auto key = QStringLiteral("selftest-sequence"); settings.contains(key)) {
        const QString value = settings[key].value;
        if (value == QLatin1String("full"))
            config.selfTest.sequence = SelfTestSequence::Full;
        else if (value == QLatin1String("short"))
            config.selfTest.sequence = SelfTestSequence::Short;
        else
            return fail(key, tr("full or short, not \"%1\"").arg(value));
    }
    if (const auto key = QStringLiteral("prefix"); settings.contains(key)) {
        config.prefix = settings[key].value;
        // One or more plain levels: no wildcard, no empty level, no $ at the start, no control
        // character (C0, DEL or C1, which MQTT says topics should not hold). Anchored: '$' alone
        // would also match before a final newline.
        static const QRegularExpression plain(QRegularExpression::anchoredPattern(
            QStringLiteral("[^/#+$\\x00-\\x1f\\x7f-\\x9f][^/#+\\x00-\\x1f\\x7f-\\x9f]*"
                           "(/[^/#+\\x00-\\x1f\\x7f-\\x9f]+)*")));
        // "home/trellane" passes; "", "/a", "a/", "a//b", "a/+" and "$SYS" do not. A '$' after the
        // first character is let through.
        if (!plain.match(config.prefix).hasMatch())
            return fail(key, tr("not a topic prefix: \"%1\"").arg(config.prefix));
    }
    if (const auto key = QStringLiteral("boards"); settings.contains(key)) {
        // Commas, blanks or both separate names, and empty parts are dropped: "a, b,,c" gives a, b
        // and c. A value of separators alone leaves the list empty, which stands for every board.
        for (const QString& name : settings[key].value.split(
                 QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
            // A name has to be its own sanitized form; one that would change is refused, not
            // silently altered, so the list holds the names exactly as written.
            if (BoardTopicName::sanitized(name) != name)
                return fail(key, tr("not a board's topic name: \"%1\"").arg(name));
            config.boards.append(name);
        }
    }
    if (settings.contains(QStringLiteral("username")))
        config.mqtt.userName = settings[QStringLiteral("username")].value;
    // readable has opened this file once, but opening it again can still fail, so the error is
    // checked here too. An empty first line is no error and gives an empty password.
    if (!config.passwordFile.isEmpty()) {
        QString why;
        config.mqtt.password = readFirstLine(config.passwordFile, &why);
        if (!why.isEmpty())
            return fail(QStringLiteral("password-file"), why);
        if (config.mqtt.userName.isEmpty())
            return fail(QStringLiteral("password-file"), tr("a password needs a username"));
    }
    if (const auto key = QStringLiteral("store"); settings.contains(key)) {
        QString why;
        config.store = StoreLocation::parse(settings[key].value, &why);
        // An empty value is refused whatever parse makes of it, with "empty" as the reason when
        // parse gave none.
        if (!config.store || settings[key].value.isEmpty())
            return fail(key, why.isEmpty() ? tr("empty") : why);
    }
    if (settings.contains(QStringLiteral("client-id")))
        config.mqtt.clientId = settings[QStringLiteral("client-id")].value;
    return config;
}
