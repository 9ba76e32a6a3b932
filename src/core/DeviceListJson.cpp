// SPDX-License-Identifier: MIT
#include "DeviceListJson.h"

#include "BoardTopicName.h"

#include <QJsonObject>

#include <algorithm>

namespace {
QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}
} // namespace

QJsonArray DeviceListJson::toJson(const QList<DeviceEntry>& devices) {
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
