// SPDX-License-Identifier: MIT
#include "CliApplication.h"

#include "CliOutput.h"
#include "CliParser.h"
#include "ExitCode.h"
#include "GetCommand.h"
#include "HelpText.h"
#include "HistoryCommand.h"
#include "LatencyCommand.h"
#include "ListCommand.h"
#include "ParallelSelfTestCommand.h"
#include "SelfTestCommand.h"
#include "SetCommand.h"
#include "WatchCommand.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {
// Maps the command's name to its object; the caller owns the result, and null means that no name
// matched. The backend and the output are passed on by reference.
std::unique_ptr<Command> makeCommand(HidBackend& backend, const CliInvocation& invocation,
                                     CliOutput& output) {
    const QString& name = invocation.command;
    if (name == QLatin1String("list"))
        return std::make_unique<ListCommand>(backend, invocation, output);
    if (name == QLatin1String("set"))
        return std::make_unique<SetCommand>(backend, invocation, output);
    if (name == QLatin1String("get"))
        return std::make_unique<GetCommand>(backend, invocation, output);
    if (name == QLatin1String("watch"))
        return std::make_unique<WatchCommand>(backend, invocation, output);
    // Has to come before the plain selftest test below, which matches the same name and would
    // otherwise take the runs over several boards too.
    if (name == QLatin1String("selftest") && invocation.severalBoards())
        return std::make_unique<ParallelSelfTestCommand>(backend, invocation, output);
    if (name == QLatin1String("selftest"))
        return std::make_unique<SelfTestCommand>(backend, invocation, output);
    if (name == QLatin1String("history"))
        return std::make_unique<HistoryCommand>(backend, invocation, output);
    if (name == QLatin1String("latency"))
        return std::make_unique<LatencyCommand>(backend, invocation, output);
    return nullptr;
}
} // namespace

CliApplication::CliApplication(HidBackend& backend, CliOutput& output, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_output(output) {}

// A parse error, help and version return at once, without a command or an event loop. Otherwise
// this call blocks in its own loop until the command reports its end, and the status that came
// with that report is returned.
int CliApplication::run(const QStringList& arguments) {
    const CliParser::Result parsed = CliParser::parse(arguments);
    if (!parsed.ok()) {
        m_output.error(parsed.error);
        // The hint goes through note(), so unlike the error before it, it has no program name in
        // front.
        m_output.note(HelpText::hint(parsed.command));
        return ExitCode::Usage;
    }
    const CliInvocation& invocation = parsed.invocation;
    if (invocation.action == CliInvocation::Action::Help) {
        m_output.write(HelpText::command(invocation.command).toUtf8());
        return ExitCode::Ok;
    }
    if (invocation.action == CliInvocation::Action::Version) {
        m_output.line(HelpText::version());
        return ExitCode::Ok;
    }

    std::unique_ptr<Command> command = makeCommand(m_backend, invocation, m_output);
    if (!command)
        return ExitCode::Usage;
    // From here on interrupt() reaches the command. Before this it finds null and does nothing, as
    // it does for help and version.
    m_command = command.get();
    QEventLoop loop;
    // Queued: a command that ends inside start() must not end the loop before it runs.
    connect(command.get(), &Command::finished, &loop, &QEventLoop::exit, Qt::QueuedConnection);
    // Start is posted, so it runs from inside exec() below, when the loop can already serve the
    // command's timers and signals.
    QTimer::singleShot(0, command.get(), &Command::start);
    const int status = loop.exec();
    // Cleared before the command is destroyed at the end of this scope, so a late interrupt() has
    // nothing to call.
    m_command = nullptr;
    return status;
}

// Only passes the signal on. The loop in run() goes on until the command itself emits finished,
// which leaves it time to end in order.
void CliApplication::interrupt(int signalNumber) {
    if (m_command)
        m_command->interrupt(signalNumber);
}

#include "moc_CliApplication.cpp"
