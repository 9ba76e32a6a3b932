// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class CliOutput;
class Command;
class HidBackend;

// The whole program but its entry: parses the command line, runs the command over the given
// backend (the system's HID devices, or a simulated board in the tests) and gives the exit
// status.
class CliApplication : public QObject {
    Q_OBJECT
public:
    CliApplication(HidBackend& backend, CliOutput& output, QObject* parent = nullptr);

    // Runs in a local event loop until the command ends. arguments: without the program's name.
    int run(const QStringList& arguments);

public slots:
    // SIGINT or SIGTERM: the running command ends cleanly.
    void interrupt(int signalNumber);

private:
    HidBackend& m_backend;
    CliOutput& m_output;
    QPointer<Command> m_command;
};
