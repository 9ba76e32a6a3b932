// SPDX-License-Identifier: MIT
#include "BoundDevicePort.h"

BoundDevicePort::BoundDevicePort(Writer writer, QObject* parent)
    : SelfTestPort(parent)
    , m_writer(std::move(writer)) {}

bool BoundDevicePort::sendImage(const Payload& image) {
    HidError error;
    if (m_writer && m_writer(image, error))
        return true;
    // A failure always has a code: one the writer could not name is an I/O error.
    m_lastWriteError = error ? error : HidError::of(HidError::Meaning::Io);
    return false;
}

void BoundDevicePort::deliverAcknowledgment(const Payload& payload, qint64 monotonicNs) {
    emit acknowledged(payload, monotonicNs);
}

void BoundDevicePort::deliverLost() {
    emit lost();
}

#include "moc_BoundDevicePort.cpp"
