// SPDX-License-Identifier: MIT
#pragma once

#include "BoardSessionPort.h"

// A self-test port that lets through the test's own steps and nothing after them, so the image
// the test sends back when it ends never reaches the board: with --keep the board stays as the
// test left it.
class StepsOnlyPort : public BoardSessionPort {
    Q_OBJECT
public:
    using BoardSessionPort::BoardSessionPort;

    // The number of writes the test makes before it ends; set before the test starts.
    void setSteps(int steps) { m_steps = steps; }
    // The test is about to be stopped: whatever it sends now is its restore image.
    void closeNow() { m_steps = m_sent; }

    bool sendImage(const Payload& image) override;

private:
    int m_steps = 0;
    int m_sent = 0;
};
