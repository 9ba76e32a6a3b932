// SPDX-License-Identifier: MIT
#include "FaultPanel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <algorithm>

namespace {
constexpr int ChannelCount = 256;
constexpr int MaxAckDelayMs = 60'000;

std::optional<int> toChannel(const QString& text) {
    // Digits only: toInt alone would take "+3" and " 3".
    const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int channel = text.toInt();
    if (channel >= ChannelCount)
        return std::nullopt;
    return channel;
}

// Items separated by commas or spaces; empty text is an empty list.
QStringList items(const QString& text) {
    const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}
} // namespace

FaultPanel::FaultPanel(SimulatedBackend* backend, const QString& boardPath, QWidget* parent)
    : QGroupBox(QStringLiteral("Défauts de la carte"), parent)
    , m_backend(backend)
    , m_boardPath(boardPath) {
    setObjectName(QStringLiteral("grpFaults"));
    setToolTip(QStringLiteral("La voie n est le bit n mod 8 de l'octet n div 8 du rapport. "
                              "Les défauts restent appliqués quand la carte est rebranchée."));
    auto* form = new QFormLayout(this);

    edtStuckLow = addLineEdit(QStringLiteral("edtStuckLow"), QStringLiteral("Voies bloquées à 0 :"),
                              QStringLiteral("par exemple 3,17,40-47"));
    edtStuckHigh =
        addLineEdit(QStringLiteral("edtStuckHigh"), QStringLiteral("Voies bloquées à 1 :"),
                    QStringLiteral("par exemple 200"));
    edtCouples = addLineEdit(QStringLiteral("edtCouples"), QStringLiteral("Couplages A:B :"),
                             QStringLiteral("par exemple 40:41 7:9"));
    edtCouples->setToolTip(
        QStringLiteral("A:B : la voie B acquitte sa propre commande OU celle de la voie A."));

    spnAckDelay = new QSpinBox(this);
    spnAckDelay->setObjectName(QStringLiteral("spnAckDelay"));
    spnAckDelay->setRange(0, MaxAckDelayMs);
    spnAckDelay->setSuffix(QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Retard des acquittements :"), spnAckDelay);

    spnDropAcks = new QSpinBox(this);
    spnDropAcks->setObjectName(QStringLiteral("spnDropAcks"));
    spnDropAcks->setRange(0, 100);
    spnDropAcks->setSuffix(QStringLiteral(" %"));
    form->addRow(QStringLiteral("Acquittements perdus :"), spnDropAcks);

    chkNoEcho = new QCheckBox(QStringLiteral("Aucun acquittement (pas d'écho)"), this);
    chkNoEcho->setObjectName(QStringLiteral("chkNoEcho"));
    form->addRow(chkNoEcho);

    btnApplyFaults = new QPushButton(QStringLiteral("Appliquer les défauts"), this);
    btnApplyFaults->setObjectName(QStringLiteral("btnApplyFaults"));
    btnClearFaults = new QPushButton(QStringLiteral("Aucun défaut"), this);
    btnClearFaults->setObjectName(QStringLiteral("btnClearFaults"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnApplyFaults);
    buttons->addWidget(btnClearFaults);
    form->addRow(buttons);
    connect(btnApplyFaults, &QPushButton::clicked, this, &FaultPanel::apply);
    connect(btnClearFaults, &QPushButton::clicked, this, &FaultPanel::clear);

    lblFaults = new QLabel(QStringLiteral("Aucun défaut."), this);
    lblFaults->setObjectName(QStringLiteral("lblFaults"));
    lblFaults->setTextFormat(Qt::PlainText);
    lblFaults->setWordWrap(true);
    form->addRow(lblFaults);
}

QLineEdit* FaultPanel::addLineEdit(const QString& name, const QString& caption,
                                   const QString& example) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setPlaceholderText(example);
    connect(edit, &QLineEdit::returnPressed, this, &FaultPanel::apply);
    static_cast<QFormLayout*>(layout())->addRow(caption, edit);
    return edit;
}

void FaultPanel::reapply() {
    m_backend->setBoardFaults(m_boardPath, m_applied);
}

void FaultPanel::apply() {
    const auto faults = readControls();
    if (!faults)
        return; // what was applied before stays, and so does the text to correct
    m_applied = *faults;
    reapply();
    lblFaults->setText(describe(m_applied));
}

void FaultPanel::clear() {
    for (QLineEdit* edit : {edtStuckLow, edtStuckHigh, edtCouples})
        edit->clear();
    spnAckDelay->setValue(0);
    spnDropAcks->setValue(0);
    chkNoEcho->setChecked(false);
    apply();
}

void FaultPanel::refuse(QLineEdit* edit, const QString& message) {
    lblFaults->setText(message + QStringLiteral(" Défauts inchangés."));
    edit->setFocus();
}

std::optional<QList<int>> FaultPanel::readChannels(QLineEdit* edit, const QString& caption) {
    QList<int> channels;
    for (const QString& item : items(edit->text())) {
        const auto dash = item.indexOf(QLatin1Char('-'));
        const auto first = toChannel(dash < 0 ? item : item.left(dash));
        const auto last = dash < 0 ? first : toChannel(item.mid(dash + 1));
        if (!first || !last || *last < *first) {
            refuse(edit, QStringLiteral("%1 « %2 » n'est ni une voie de 0 à 255 ni une plage "
                                        "comme 40-47.")
                             .arg(caption, item));
            return std::nullopt;
        }
        for (int channel = *first; channel <= *last; ++channel) {
            if (!channels.contains(channel))
                channels.append(channel);
        }
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

std::optional<QList<QPair<int, int>>> FaultPanel::readCouples() {
    QList<QPair<int, int>> couples;
    for (const QString& item : items(edtCouples->text())) {
        const QStringList ends = item.split(QLatin1Char(':'));
        const auto from = ends.size() == 2 ? toChannel(ends[0]) : std::nullopt;
        const auto to = ends.size() == 2 ? toChannel(ends[1]) : std::nullopt;
        if (!from || !to || *from == *to) {
            refuse(edtCouples, QStringLiteral("Couplages : « %1 » n'est pas un couple A:B de deux "
                                              "voies différentes de 0 à 255.")
                                   .arg(item));
            return std::nullopt;
        }
        couples.append({*from, *to});
    }
    return couples;
}

std::optional<SimulatedBackend::BoardFaults> FaultPanel::readControls() {
    SimulatedBackend::BoardFaults faults;
    const auto stuckLow = readChannels(edtStuckLow, QStringLiteral("Voies bloquées à 0 :"));
    if (!stuckLow)
        return std::nullopt;
    const auto stuckHigh = readChannels(edtStuckHigh, QStringLiteral("Voies bloquées à 1 :"));
    if (!stuckHigh)
        return std::nullopt;
    for (int channel : *stuckLow) {
        if (stuckHigh->contains(channel)) {
            refuse(edtStuckHigh, QStringLiteral("La voie %1 ne peut pas être bloquée à la fois "
                                                "à 0 et à 1.")
                                     .arg(channel));
            return std::nullopt;
        }
    }
    const auto couples = readCouples();
    if (!couples)
        return std::nullopt;
    faults.stuckLow = *stuckLow;
    faults.stuckHigh = *stuckHigh;
    faults.couples = *couples;
    faults.ackDelayMs = spnAckDelay->value();
    faults.dropAcksPercent = spnDropAcks->value();
    faults.noEcho = chkNoEcho->isChecked();
    return faults;
}

QString FaultPanel::describe(const SimulatedBackend::BoardFaults& faults) {
    QStringList parts;
    if (!faults.stuckLow.isEmpty())
        parts << QStringLiteral("%1 voie(s) bloquée(s) à 0").arg(faults.stuckLow.size());
    if (!faults.stuckHigh.isEmpty())
        parts << QStringLiteral("%1 voie(s) bloquée(s) à 1").arg(faults.stuckHigh.size());
    if (!faults.couples.isEmpty())
        parts << QStringLiteral("%1 couplage(s)").arg(faults.couples.size());
    if (faults.ackDelayMs > 0)
        parts << QStringLiteral("acquittements retardés de %1 ms").arg(faults.ackDelayMs);
    if (faults.dropAcksPercent > 0)
        parts << QStringLiteral("%1 % des acquittements perdus").arg(faults.dropAcksPercent);
    if (faults.noEcho)
        parts << QStringLiteral("aucun acquittement");
    if (parts.isEmpty())
        return QStringLiteral("Aucun défaut.");
    return QStringLiteral("Défauts appliqués : %1.").arg(parts.join(QStringLiteral(", ")));
}
