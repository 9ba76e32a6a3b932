// SPDX-License-Identifier: MIT
#include "WatchCommand.h"

#include "BoardSession.h"
#include "CliOutput.h"
#include "ExitCode.h"
#include "PayloadText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

WatchCommand::WatchCommand(HidBackend& backend, const CliInvocation& invocation, CliOutput& output,
                           QObject* parent)
    : Command(backend, invocation, output, parent) {
    m_duration.setSingleShot(true);
    connect(&m_duration, &QTimer::timeout, this, [this] { finish(ExitCode::Ok); });
    // A closed pipe (watch | head) ends the watch like Ctrl-C.
    connect(&m_output, &CliOutput::closed, this, [this] { finish(ExitCode::Ok); });
}

void WatchCommand::start() {
    if (!openBoard())
        return;
    BoardSession* board = &session();
    connect(board, &BoardSession::sent, this, [this](const Payload& image, qint64 ns) {
        record(JournalEvent::Kind::Out, image, ns);
    });
    connect(board, &BoardSession::acknowledged, this, [this](const Payload& payload, qint64 ns) {
        record(JournalEvent::Kind::In, payload, ns);
    });
    connect(board, &BoardSession::unplugged, this, [this] {
        record(JournalEvent::Kind::Unplug, {}, BoardSession::nowNs(), 0, boardPath());
    });
    connect(board, &BoardSession::replugged, this, [this] {
        record(JournalEvent::Kind::Plug, {}, BoardSession::nowNs(), 0, boardPath());
    });
    connect(board, &BoardSession::readError, this, [this](HidError error) {
        record(JournalEvent::Kind::Error, {}, BoardSession::nowNs(), int(error.code()),
               error.text());
    });
    if (m_invocation.format == CliInvocation::Format::Csv)
        m_output.line(JournalEvent::csvHeader());
    if (m_invocation.durationSeconds)
        m_duration.start(static_cast<int>(std::ceil(*m_invocation.durationSeconds * 1000.0)));
}

QString WatchCommand::boardPath() {
    return session().board().path;
}

void WatchCommand::interrupt(int) {
    finish(ExitCode::Ok);
}

void WatchCommand::record(JournalEvent::Kind kind, const Payload& data, qint64 monotonicNs,
                          int errorCode, const QString& text) {
    if (isFinished())
        return;
    JournalEvent event{};
    event.monotonicUs = monotonicNs / 1000;
    event.kind = kind;
    event.data = data;
    event.errorCode = errorCode;
    event.text = text;
    m_journal.append(std::move(event));
    print(m_journal.at(m_journal.size() - 1));
}

void WatchCommand::print(const JournalEvent& event) {
    switch (m_invocation.format) {
    case CliInvocation::Format::Json:
        m_output.write(QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact) + '\n');
        break;
    case CliInvocation::Format::Csv:
        m_output.line(event.toCsvLine());
        break;
    case CliInvocation::Format::Text:
        m_output.line(textLine(event));
        break;
    }
}

// "time_us kind hex changed": hex and changed are "-" when the event has none, changed joins
// channels with commas; then an error's code, and the text of a plug, unplug or error.
QString WatchCommand::textLine(const JournalEvent& event) {
    QStringList changed;
    for (int n : event.changed())
        changed.append(QString::number(n));
    QString line = QStringLiteral("%1 %2 %3 %4")
                       .arg(event.monotonicUs)
                       .arg(JournalEvent::kindName(event.kind),
                            event.hasData() ? PayloadText::toHex(event.data) : QStringLiteral("-"),
                            changed.isEmpty() ? QStringLiteral("-") : changed.join(u','));
    if (event.kind == JournalEvent::Kind::Error)
        line += QStringLiteral(" %1").arg(event.errorCode);
    if (!event.text.isEmpty())
        line += QLatin1Char(' ') + CliOutput::plain(event.text);
    return line;
}

#include "moc_WatchCommand.cpp"
