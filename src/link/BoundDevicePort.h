// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "SelfTestPort.h"

#include <functional>

// The self-test's way to the window's bound board: writes go through the window, which
// records them and knows which device is bound; the window hands over the board's
// acknowledgments and tells when it is unplugged.
class BoundDevicePort : public SelfTestPort {
    Q_OBJECT
public:
    // False when the write failed, with the system's code in `error`.
    using Writer = std::function<bool(const Payload& image, HidError& error)>;

    explicit BoundDevicePort(Writer writer, QObject* parent = nullptr);

    bool sendImage(const Payload& image) override;
    HidError lastWriteError() const override { return m_lastWriteError; }

    void deliverAcknowledgment(const Payload& payload, qint64 monotonicNs);
    void deliverLost();

private:
    Writer m_writer;
    HidError m_lastWriteError;
};
