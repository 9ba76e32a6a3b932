// SPDX-License-Identifier: MIT
#include "StepsOnlyPort.h"

bool StepsOnlyPort::sendImage(const Payload& image) {
    if (m_sent >= m_steps)
        return true;
    ++m_sent;
    return BoardSessionPort::sendImage(image);
}
