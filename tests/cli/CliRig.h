// SPDX-License-Identifier: MIT
#pragma once

// Runs trellane-cli in-process over a simulated bench, capturing both streams.
#include "CliApplication.h"
#include "CliOutput.h"
#include "SimulatedBackend.h"

#include <QBuffer>
#include <QStringList>

#include <functional>

struct CliRun {
    int status = -1;
    QString out;
    QString err;
    QStringList outLines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

inline SimulatedBackend::Device benchBoard(const QString& name, const QString& serial) {
    SimulatedBackend::Device device = SimulatedBackend::board("sim:" + name);
    device.serialNumber = serial;
    device.physicalPort = "pci-0000:00:14.0-usb-0:" + name + ":1.0";
    return device;
}

inline SimulatedBackend::Device benchKeyboard() {
    SimulatedBackend::Device device;
    device.path = QStringLiteral("sim:keyboard");
    device.vendorId = 0x046d;
    device.productId = 0xc31c;
    device.versionNumber = 0x6400;
    device.productString = QStringLiteral("USB Keyboard");
    return device;
}

// during: called once the program runs, to act on the bench or on the program meanwhile.
inline CliRun runCli(SimulatedBackend& backend, const QStringList& arguments,
                     const std::function<void(CliApplication&)>& during = {}) {
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    CliOutput output(out, err);
    CliApplication cli(backend, output);
    if (during)
        during(cli);
    CliRun run;
    run.status = cli.run(arguments);
    run.out = QString::fromUtf8(out.data());
    run.err = QString::fromUtf8(err.data());
    return run;
}
