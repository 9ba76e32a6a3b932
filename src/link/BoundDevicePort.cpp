// SPDX-License-Identifier: MIT
#include "BoundDevicePort.h"

BoundDevicePort::BoundDevicePort(Writer writer, QObject* parent)
    : SelfTestPort(parent)
    , m_writer(std::move(writer)) {}

bool BoundDevicePort::sendImage(const Payload& image) {
    return m_writer && m_writer(image);
}

void BoundDevicePort::deliverAcknowledgment(const Payload& payload, qint64 monotonicNs) {
    emit acknowledged(payload, monotonicNs);
}

void BoundDevicePort::deliverLost() {
    emit lost();
}
