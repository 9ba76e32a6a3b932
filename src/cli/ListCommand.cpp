// SPDX-License-Identifier: MIT
#include "ListCommand.h"

#include "BoardOpener.h"
#include "BoardSession.h"
#include "BoardTopicName.h"
#include "CliOutput.h"
#include "DeviceEntry.h"
#include "ExitCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}
} // namespace

void ListCommand::start() {
    const QList<DeviceEntry> devices = BoardSession::listDevices(m_backend);
    if (m_invocation.selectors) {
        for (const DeviceEntry& device : devices) {
            if (!device.isBoard)
                continue;
            for (const QString& selector : BoardOpener::selectors(device))
                m_output.line(CliOutput::plain(selector));
        }
    } else if (m_invocation.format == CliInvocation::Format::Json) {
        m_output.write(QJsonDocument(toJson(devices)).toJson(QJsonDocument::Indented));
    } else {
        printTable(devices);
    }
    finish(ExitCode::Ok);
}

QJsonArray ListCommand::toJson(const QList<DeviceEntry>& devices) {
    // A board's name in trellaned's topics depends on the other boards present.
    QList<DeviceEntry> boards;
    std::copy_if(devices.cbegin(), devices.cend(), std::back_inserter(boards),
                 [](const DeviceEntry& device) { return device.isBoard; });
    const QStringList topicNames = BoardTopicName::names(boards);
    qsizetype boardIndex = 0;
    QJsonArray array;
    for (const DeviceEntry& device : devices) {
        QJsonObject entry{{QStringLiteral("path"), device.path},
                          {QStringLiteral("vendorId"), hex4(device.vendorId)},
                          {QStringLiteral("productId"), hex4(device.productId)},
                          {QStringLiteral("version"), hex4(device.versionNumber)},
                          {QStringLiteral("serial"), device.serialNumber},
                          {QStringLiteral("product"), device.product},
                          {QStringLiteral("port"), device.physicalPort},
                          {QStringLiteral("board"), device.isBoard}};
        if (device.isBoard)
            entry.insert(QStringLiteral("topic"), topicNames[boardIndex++]);
        array.append(entry);
    }
    return array;
}

void ListCommand::printTable(const QList<DeviceEntry>& devices) {
    if (devices.isEmpty()) {
        m_output.info(tr("no HID device found"));
        return;
    }
    QList<QStringList> rows{{tr("PATH"), tr("VID:PID"), tr("VERSION"), tr("SERIAL"), tr("PRODUCT"),
                             tr("PORT"), tr("BOARD")}};
    for (const DeviceEntry& device : devices) {
        rows.append({CliOutput::orDash(device.path),
                     hex4(device.vendorId) + u':' + hex4(device.productId),
                     hex4(device.versionNumber), CliOutput::orDash(device.serialNumber),
                     CliOutput::orDash(device.product), CliOutput::orDash(device.physicalPort),
                     device.isBoard ? tr("yes") : tr("no")});
    }
    m_output.table(rows);
}
