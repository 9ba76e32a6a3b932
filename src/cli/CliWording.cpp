// SPDX-License-Identifier: MIT
#include "CliWording.h"

#include <QStringList>

QString CliWording::status(ChannelStatus status) {
    switch (status) {
    case ChannelStatus::Untested:
        return tr("untested");
    case ChannelStatus::Ok:
        return tr("ok");
    case ChannelStatus::StuckLow:
        return tr("stuck-low");
    case ChannelStatus::StuckHigh:
        return tr("stuck-high");
    case ChannelStatus::Coupled:
        return tr("coupled");
    case ChannelStatus::NoAck:
        return tr("no-ack");
    }
    return {};
}

QString CliWording::diagnosis(const ChannelResult& channel) {
    if (channel.status != ChannelStatus::Coupled || channel.coupledWith.isEmpty())
        return status(channel.status);
    QStringList others;
    for (int other : channel.coupledWith)
        others << QString::number(other);
    return tr("coupled with %1").arg(others.join(QStringLiteral(", ")));
}

QString CliWording::verdict(bool pass) {
    return pass ? tr("pass") : tr("fail");
}

QString CliWording::end(SelfTestResult::End end) {
    switch (end) {
    case SelfTestResult::End::Completed:
        return tr("completed");
    case SelfTestResult::End::Stopped:
        return tr("stopped");
    case SelfTestResult::End::Unplugged:
        return tr("unplugged");
    case SelfTestResult::End::WriteFailed:
        return tr("write-failed");
    }
    return {};
}

QString CliWording::decimal(double value, int decimals, int width) {
    // The separator is the catalog's, so it always matches the language of the words around it.
    return QStringLiteral("%1")
        .arg(value, width, 'f', decimals)
        .replace(QLatin1Char('.'), tr(".", "the decimal separator"));
}
