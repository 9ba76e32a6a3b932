// SPDX-License-Identifier: MIT
#include "BoundDevicePort.h"

#include <cerrno>

BoundDevicePort::BoundDevicePort(Writer writer, QObject* parent)
    : SelfTestPort(parent)
    , m_writer(std::move(writer)) {}

bool BoundDevicePort::sendImage(const Payload& image) {
    int error = 0;
    if (m_writer && m_writer(image, error))
        return true;
    // A failure always has a code: one the writer could not name is an I/O error.
    m_lastWriteError = error != 0 ? error : EIO;
    return false;
}

void BoundDevicePort::deliverAcknowledgment(const Payload& payload, qint64 monotonicNs) {
    emit acknowledged(payload, monotonicNs);
}

void BoundDevicePort::deliverLost() {
    emit lost();
}
