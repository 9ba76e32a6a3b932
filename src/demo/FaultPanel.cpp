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
// Couples separated by commas or spaces; empty text is an empty list.
QStringList items(const QString& text) {
    // A run of commas and blanks is one separator: "40:41, 7:9" gives two items, and stray commas
    // are skipped here, whereas a channel list reports them as an error.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// The parsers take std::string. UTF-8 both ways, here and in fromStdString(), brings accented
// input back intact when it is quoted in a message.
std::string toStd(const QString& text) {
    return text.toUtf8().toStdString();
}

// What the user typed, quoted back in a message: a long item is shortened, so the message keeps
// to the lines the panel has for it.
QString quoted(const QString& item) {
    // An item of 16 characters is shown whole; one of 20 is cut to its first 16 and an ellipsis.
    constexpr qsizetype kMaxShown = 16;
    return item.size() <= kMaxShown ? item : item.left(kMaxShown) + QStringLiteral("…");
}

// Lines of the status text: the longest description of faults takes four, a refusal three.
constexpr int kStatusLines = 5;
} // namespace

FaultPanel::FaultPanel(SimulatedBackend* backend, const QString& boardPath, QWidget* parent)
    : QGroupBox(QStringLiteral("Défauts de la carte"), parent)
    , m_backend(backend)
    , m_boardPath(boardPath) {
    setObjectName(QStringLiteral("grpFaults"));
    setToolTip(QStringLiteral("La voie n est le bit n mod 8 de l'octet n div 8 du rapport. "
                              "Les défauts restent appliqués quand la carte est rebranchée."));
    // Installed before any field is made: addLineEdit() adds its row through layout().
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
    spnAckDelay->setRange(0, BoardFaults::MaxDelayMs);
    spnAckDelay->setSuffix(QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Retard des acquittements :"), spnAckDelay);

    spnAckStages = new QSpinBox(this);
    spnAckStages->setObjectName(QStringLiteral("spnAckStages"));
    // The same upper bound as the plain delay. The two are separate settings, and both can be
    // above 0 at once.
    spnAckStages->setRange(0, BoardFaults::MaxDelayMs);
    spnAckStages->setSuffix(QStringLiteral(" ms"));
    spnAckStages->setToolTip(QStringLiteral(
        "Chaque acquittement arrive en deux rapports : d'abord l'acquittement précédent, puis "
        "le nouveau après ce délai, comme avec des contacts de relais lents."));
    form->addRow(QStringLiteral("Acquittements en deux temps :"), spnAckStages);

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
    // Both buttons end in apply(), the one place where m_applied changes.
    connect(btnApplyFaults, &QPushButton::clicked, this, &FaultPanel::apply);
    connect(btnClearFaults, &QPushButton::clicked, this, &FaultPanel::clear);

    // The text describe() gives for a set without faults, which is what m_applied holds at first.
    // The constructor itself sends nothing to the backend.
    lblFaults = new QLabel(QStringLiteral("Aucun défaut."), this);
    lblFaults->setObjectName(QStringLiteral("lblFaults"));
    lblFaults->setTextFormat(Qt::PlainText);
    lblFaults->setWordWrap(true);
    lblFaults->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its room is kept whatever it says: a longer text never squeezes it into its neighbours.
    lblFaults->setFixedHeight(kStatusLines * lblFaults->fontMetrics().lineSpacing() + 2);
    form->addRow(lblFaults);
}

QLineEdit* FaultPanel::addLineEdit(const QString& name, const QString& caption,
                                   const QString& example) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setPlaceholderText(example);
    // The example whole, with the frame's and the text margins' room.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(example) +
                          edit->fontMetrics().height());
    // Return in one field applies the whole panel, not that field alone.
    connect(edit, &QLineEdit::returnPressed, this, &FaultPanel::apply);
    // The cast holds because the constructor gives this box a QFormLayout; another kind of layout
    // there would make it invalid.
    static_cast<QFormLayout*>(layout())->addRow(caption, edit);
    return edit;
}

// Sends m_applied, not what the controls show: edits not yet applied, or refused, do not reach the
// board when it is plugged again.
void FaultPanel::reapply() {
    m_backend->setBoardFaults(m_boardPath, m_applied);
}

// All or nothing: readControls() returns a complete set or none, so a mistake in one field never
// applies the others in part.
void FaultPanel::apply() {
    const auto faults = readControls();
    if (!faults)
        return; // what was applied before stays, and so does the text to correct
    // Stored first, since reapply() and the status text both read m_applied.
    m_applied = *faults;
    reapply();
    lblFaults->setText(describe(m_applied));
}

// Resets the controls and takes the normal path, so the stored faults, the board and the status
// text change together. It relies on ChannelList::parse() accepting empty text: a refusal would
// leave the old faults in force.
void FaultPanel::clear() {
    for (QLineEdit* edit : {edtStuckLow, edtStuckHigh, edtCouples})
        edit->clear();
    spnAckDelay->setValue(0);
    spnAckStages->setValue(0);
    spnDropAcks->setValue(0);
    chkNoEcho->setChecked(false);
    apply();
}

// Only shows the reason and moves the focus to the field at fault. The caller must then return
// nothing, which is what keeps the promise of unchanged faults in the message.
void FaultPanel::refuse(QLineEdit* edit, const QString& message) {
    lblFaults->setText(message + QStringLiteral(" Défauts inchangés."));
    edit->setFocus();
}

// An empty list is a valid answer, meaning no stuck channel; nullopt means the field was refused
// and the message is already on screen. The caption opens the message, to tell the two channel
// fields apart.
std::optional<std::vector<int>> FaultPanel::readChannels(QLineEdit* edit, const QString& caption) {
    const ChannelList list = ChannelList::parse(toStd(edit->text()));
    if (list.ok())
        return list.channels;
    const QString item = QString::fromStdString(list.item);
    switch (list.error) {
    case ChannelList::Error::ReversedRange:
        // The two-argument arg() fills both places in one pass, so a "%1" typed by the user is
        // shown as it is and not taken for a place to fill.
        refuse(edit, QStringLiteral("%1 la plage « %2 » finit avant de commencer.")
                         .arg(caption, quoted(item)));
        break;
    // Has no item to quote, so the message describes the stray comma instead.
    case ChannelList::Error::EmptyItem:
        refuse(edit, QStringLiteral("%1 une virgule sans voie avant ou après elle.").arg(caption));
        break;
    // Takes every other error, so a kind added to the parser later still gives a message.
    default:
        refuse(edit, QStringLiteral("%1 « %2 » n'est ni une voie de 0 à 255 ni une plage "
                                    "comme 40-47.")
                         .arg(caption, quoted(item)));
        break;
    }
    return std::nullopt;
}

// Stops at the first bad couple and drops those already read. Repeats are kept: "7:9 7:9" gives
// two entries, and describe() counts two.
std::optional<std::vector<std::pair<int, int>>> FaultPanel::readCouples() {
    std::vector<std::pair<int, int>> couples;
    for (const QString& item : items(edtCouples->text())) {
        const auto couple = BoardFaults::parseCouple(toStd(item));
        if (!couple) {
            refuse(edtCouples, QStringLiteral("Couplages : « %1 » n'est pas un couple A:B de deux "
                                              "voies différentes de 0 à 255.")
                                   .arg(quoted(item)));
            return std::nullopt;
        }
        couples.push_back(*couple);
    }
    return couples;
}

// Reads the fields from top to bottom and stops at the first refusal, so one message shows at a
// time and its field has the focus.
std::optional<BoardFaults> FaultPanel::readControls() {
    BoardFaults faults;
    const auto stuckLow = readChannels(edtStuckLow, QStringLiteral("Voies bloquées à 0 :"));
    if (!stuckLow)
        return std::nullopt;
    const auto stuckHigh = readChannels(edtStuckHigh, QStringLiteral("Voies bloquées à 1 :"));
    if (!stuckHigh)
        return std::nullopt;
    // Each list can be valid alone and still contradict the other: with 40-47 stuck at 0 and 45
    // stuck at 1, channel 45 is refused and the focus goes to the second field. Going through one
    // list is enough, as a shared channel is in both.
    for (int channel : *stuckLow) {
        if (std::find(stuckHigh->begin(), stuckHigh->end(), channel) != stuckHigh->end()) {
            refuse(edtStuckHigh, QStringLiteral("La voie %1 ne peut pas être bloquée à la fois "
                                                "à 0 et à 1.")
                                     .arg(channel));
            return std::nullopt;
        }
    }
    const auto couples = readCouples();
    if (!couples)
        return std::nullopt;
    // Filled in only after every text field has passed. The spin boxes keep their own ranges, so
    // their values need no check.
    faults.stuckLow = *stuckLow;
    faults.stuckHigh = *stuckHigh;
    faults.couples = *couples;
    faults.ackDelayMs = spnAckDelay->value();
    faults.ackStagesMs = spnAckStages->value();
    faults.dropAcksPercent = spnDropAcks->value();
    faults.noEcho = chkNoEcho->isChecked();
    return faults;
}

// Names only the faults that are set, in the order of the controls. Channels are counted, not
// listed, which keeps the text short: "3,17,40-47" is 1 + 1 + 8, so "10 voie(s) bloquée(s) à 0".
QString FaultPanel::describe(const BoardFaults& faults) {
    QStringList parts;
    if (!faults.stuckLow.empty())
        parts << QStringLiteral("%1 voie(s) bloquée(s) à 0").arg(qsizetype(faults.stuckLow.size()));
    if (!faults.stuckHigh.empty())
        parts
            << QStringLiteral("%1 voie(s) bloquée(s) à 1").arg(qsizetype(faults.stuckHigh.size()));
    if (!faults.couples.empty())
        parts << QStringLiteral("%1 couplage(s)").arg(qsizetype(faults.couples.size()));
    if (faults.ackDelayMs > 0)
        parts << QStringLiteral("acquittements retardés de %1 ms").arg(faults.ackDelayMs);
    if (faults.ackStagesMs > 0)
        parts << QStringLiteral("acquittements en deux temps (%1 ms)").arg(faults.ackStagesMs);
    // Only "%1" is replaced; the percent sign followed by a space stays, so 30 gives "30 % des
    // acquittements perdus".
    if (faults.dropAcksPercent > 0)
        parts << QStringLiteral("%1 % des acquittements perdus").arg(faults.dropAcksPercent);
    // Added whatever the delays and losses say, so the text can list them together with the
    // missing echo.
    if (faults.noEcho)
        parts << QStringLiteral("aucun acquittement");
    if (parts.isEmpty())
        return QStringLiteral("Aucun défaut.");
    return QStringLiteral("Défauts appliqués : %1.").arg(parts.join(QStringLiteral(", ")));
}

#include "moc_FaultPanel.cpp"
