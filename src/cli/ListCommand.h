// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"

struct DeviceEntry;

// list: every HID device, as a table, a JSON array, or the --device values of each board.
class ListCommand : public Command {
    Q_OBJECT
public:
    using Command::Command;
    void start() override;

private:
    void printTable(const QList<DeviceEntry>& devices);
};
