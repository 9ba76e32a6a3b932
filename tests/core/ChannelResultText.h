// SPDX-License-Identifier: MIT
#pragma once

#include "SelfTestResult.h"

#include <QString>
#include <QStringList>

// One channel's result in words, so that a failed comparison says what differs.
inline QString describe(const ChannelResult& r) {
    QStringList with;
    for (int c : r.coupledWith)
        with << QString::number(c);
    return QStringLiteral("channel %1: status %2 with [%3]")
        .arg(r.channel)
        .arg(int(r.status))
        .arg(with.join(','));
}
