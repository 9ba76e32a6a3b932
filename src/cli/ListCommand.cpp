// SPDX-License-Identifier: MIT
#include "ListCommand.h"

#include "BoardOpener.h"
#include "BoardSession.h"
#include "CliOutput.h"
#include "DeviceEntry.h"
#include "DeviceListJson.h"
#include "ExitCode.h"

#include <QJsonDocument>

namespace {
// Pads with zeros to four hex digits, so 0x4d becomes 004d and the columns line up.
QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}
} // namespace

void ListCommand::start() {
    const QList<DeviceEntry> devices = BoardSession::listDevices(m_backend);
    // Selectors win over the format: when they are asked for, a JSON request is not looked at.
    // Devices that are not boards are left out here, while the other two forms receive the whole
    // list.
    if (m_invocation.selectors) {
        for (const DeviceEntry& device : devices) {
            if (!device.isBoard)
                continue;
            for (const QString& selector : BoardSession::selectors(device))
                m_output.line(CliOutput::plain(selector));
        }
    } else if (m_invocation.format == CliInvocation::Format::Json) {
        m_output.write(
            QJsonDocument(DeviceListJson::toJson(devices)).toJson(QJsonDocument::Indented));
    } else {
        printTable(devices);
    }
    // An empty list is not a failure; every branch ends with Ok.
    finish(ExitCode::Ok);
}

void ListCommand::printTable(const QList<DeviceEntry>& devices) {
    // With no rows to show, a message takes the place of a table holding nothing but its header.
    if (devices.isEmpty()) {
        m_output.info(tr("no HID device found"));
        return;
    }
    QList<QStringList> rows{{tr("PATH"), tr("VID:PID"), tr("VERSION"), tr("SERIAL"), tr("PRODUCT"),
                             tr("PORT"), tr("BOARD")}};
    for (const DeviceEntry& device : devices) {
        // The cells must stay in the order of the header row above, since they are matched to it
        // only by position.
        rows.append({CliOutput::orDash(device.path),
                     hex4(device.vendorId) + u':' + hex4(device.productId),
                     hex4(device.versionNumber), CliOutput::orDash(device.serialNumber),
                     CliOutput::orDash(device.product), CliOutput::orDash(device.physicalPort),
                     device.isBoard ? tr("yes") : tr("no")});
    }
    m_output.table(rows);
}

#include "moc_ListCommand.cpp"
