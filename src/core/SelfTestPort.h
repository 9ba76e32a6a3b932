// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "HidError.h"

#include <QObject>

// Where the self-test sends its images and hears the acknowledgments: the window's bound
// device, or a BoardSession. Lives on the thread the self-test runs on.
class SelfTestPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SelfTestPort() override = default;

    // The whole image in one write; false when the write failed (see lastWriteError()).
    virtual bool sendImage(const Payload& image) = 0;
    // The last failed write's error; none when unknown.
    virtual HidError lastWriteError() const { return {}; }

signals:
    // monotonicNs: arrival on the reader thread, on the BoardSession::nowNs() clock.
    void acknowledged(const Payload& payload, qint64 monotonicNs);
    // The board is gone: the test ends as failed.
    void lost();
};
