// SPDX-License-Identifier: MIT
#include "SelfTestWording.h"

#include <QFontMetrics>
#include <QLocale>
#include <QRect>
#include <QStringList>

// Turns self-test results and patterns into the French text shown to the user. The methods keep no
// state and build on one another: status feeds diagnosis and faultyChannels, patternName feeds
// stepName, and milliseconds gives sequence and latency their numbers. An enum value that a switch
// does not name gives an empty string. An empty string can also mean there is nothing to say:
// endReason returns one for a completed test and faultyChannels for a result without faults.
QString SelfTestWording::status(const ChannelResult& channel) {
    switch (channel.status) {
    case ChannelStatus::Untested:
        return QStringLiteral("non testée");
    case ChannelStatus::Ok:
        return QStringLiteral("OK");
    case ChannelStatus::StuckLow:
        return QStringLiteral("bloquée à 0");
    case ChannelStatus::StuckHigh:
        return QStringLiteral("bloquée à 1");
    // Lists the partners in the order stored: 41 and 42 give "couplée à 41, 42".
    case ChannelStatus::Coupled: {
        QStringList others;
        for (int other : channel.coupledWith)
            others << QString::number(other);
        return QStringLiteral("couplée à ") + others.join(QStringLiteral(", "));
    }
    case ChannelStatus::NoAck:
        return QStringLiteral("aucun accusé");
    }
    return {};
}

QString SelfTestWording::diagnosis(const ChannelResult& channel) {
    return QStringLiteral("Voie %1 : %2").arg(channel.channel).arg(status(channel));
}

QString SelfTestWording::patternName(SelfTestPattern pattern) {
    switch (pattern) {
    case SelfTestPattern::AllOff:
        return QStringLiteral("Tout éteint");
    case SelfTestPattern::WalkingOne:
        return QStringLiteral("Une voie allumée");
    case SelfTestPattern::WalkingZero:
        return QStringLiteral("Une voie éteinte");
    case SelfTestPattern::AllOn:
        return QStringLiteral("Tout allumé");
    case SelfTestPattern::Checker55:
        return QStringLiteral("Damier 0x55");
    case SelfTestPattern::CheckerAA:
        return QStringLiteral("Damier 0xAA");
    case SelfTestPattern::BitCode:
        return QStringLiteral("Code binaire");
    case SelfTestPattern::BitCodeComplement:
        return QStringLiteral("Code binaire inversé");
    case SelfTestPattern::Probe:
        return QStringLiteral("Confirmation");
    }
    return {};
}

QString SelfTestWording::stepName(SelfTestPattern pattern, int indexInPattern) {
    // The index is a channel for the walking and probe steps and a bit number for the two bit
    // codes: index 17 of WalkingOne gives "Une voie allumée : voie 17". The other patterns ignore
    // it.
    if (pattern == SelfTestPattern::WalkingOne || pattern == SelfTestPattern::WalkingZero)
        return QStringLiteral("%1 : voie %2").arg(patternName(pattern)).arg(indexInPattern);
    if (pattern == SelfTestPattern::BitCode || pattern == SelfTestPattern::BitCodeComplement)
        return QStringLiteral("%1 : bit %2").arg(patternName(pattern)).arg(indexInPattern);
    if (pattern == SelfTestPattern::Probe)
        return QStringLiteral("%1 : voie %2").arg(patternName(pattern)).arg(indexInPattern);
    return patternName(pattern);
}

QString SelfTestWording::verdict(const SelfTestResult& result) {
    return result.pass() ? QStringLiteral("RÉUSSI") : QStringLiteral("ÉCHEC");
}

QString SelfTestWording::summary(const SelfTestResult& result) {
    return QStringLiteral("%1/256 voies OK").arg(result.passed);
}

// An automatic settle time gets a suffix: 1 ms set automatically reads "1,000 ms (auto)". Any
// sequence other than Short is worded as "complète".
QString SelfTestWording::sequence(const SelfTestResult& result) {
    const QString settle = result.settleAuto
                               ? QStringLiteral("%1 (auto)").arg(milliseconds(result.settleMs))
                               : milliseconds(result.settleMs);
    return QStringLiteral("Séquence %1 : %2 étapes, stabilisation %3")
        .arg(result.sequence == SelfTestSequence::Short ? QStringLiteral("courte")
                                                        : QStringLiteral("complète"))
        .arg(result.steps)
        .arg(settle);
}

// The locale is fixed to French, so the decimal comma does not depend on the system's settings.
QString SelfTestWording::milliseconds(double ms) {
    return QLocale(QLocale::French).toString(ms, 'f', 3) + QStringLiteral(" ms");
}

QString SelfTestWording::latency(const LatencyStats& stats) {
    // Without samples the figures mean nothing, so none are shown.
    if (stats.samples <= 0)
        return QStringLiteral("Latence : aucune mesure");
    return QStringLiteral("Latence : min %1 · médiane %2 · p99 %3 · max %4 (%5 mesures)")
        .arg(milliseconds(stats.minMs), milliseconds(stats.medianMs), milliseconds(stats.p99Ms),
             milliseconds(stats.maxMs), QString::number(stats.samples));
}

QString SelfTestWording::endReason(const SelfTestResult& result) {
    switch (result.end) {
    case SelfTestResult::End::Completed:
        return {};
    case SelfTestResult::End::Stopped:
        return QStringLiteral("Test arrêté avant la fin");
    case SelfTestResult::End::Unplugged:
        return QStringLiteral("Carte débranchée");
    case SelfTestResult::End::WriteFailed:
        return QStringLiteral("Écriture vers la carte impossible (erreur %1)")
            .arg(result.writeError.code());
    }
    return {};
}

// Tries the full list first, then ever shorter ones, and returns the first that fits, so as many
// faults as possible are named. Untested channels are left out here, unlike in the PDF's list.
QString SelfTestWording::faultyChannels(const SelfTestResult& result, const QFontMetrics& font,
                                        int maxWidth, int maxLines) {
    QStringList faults;
    for (const ChannelResult& channel : result.channels) {
        if (channel.status != ChannelStatus::Ok && channel.status != ChannelStatus::Untested)
            faults << QStringLiteral("%1 %2").arg(channel.channel).arg(status(channel));
    }
    if (faults.isEmpty())
        return {};
    const QString head = QStringLiteral("Voies en défaut : ");
    const QString separator = QStringLiteral(" ; ");
    const auto fits = [&](const QString& text) {
        // The height given, 1 << 20 pixels, leaves the wrapping free to use as many lines as it
        // needs. The width is checked as well, because a word too long for a line sticks out of
        // the rectangle.
        const QRect bounds =
            font.boundingRect(QRect(0, 0, maxWidth, 1 << 20), Qt::TextWordWrap, text);
        return bounds.width() <= maxWidth && bounds.height() <= maxLines * font.lineSpacing();
    };
    const QString all = head + faults.join(separator);
    if (fits(all))
        return all;
    // As many as fit with the count of the others after them; the report lists them all.
    for (qsizetype shown = faults.size() - 1; shown > 0; --shown) {
        const qsizetype others = faults.size() - shown;
        const QString text =
            head + faults.first(shown).join(separator) +
            QStringLiteral(" ; … et %1 %2 (voir le rapport)")
                .arg(others)
                .arg(others == 1 ? QStringLiteral("autre") : QStringLiteral("autres"));
        if (fits(text))
            return text;
    }
    // Reached when no list fits, not even one cut down to a single fault; this text is returned
    // without being measured.
    return head + QStringLiteral("%1 voies (voir le rapport)").arg(faults.size());
}
