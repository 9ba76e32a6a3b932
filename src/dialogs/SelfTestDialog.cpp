// SPDX-License-Identifier: MIT
#include "SelfTestDialog.h"

#include "ResultGrid.h"
#include "SelfTestPdf.h"
#include "SelfTestPort.h"
#include "SelfTestWording.h"
#include "VerdictBanner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
// Builds the self-test window and carries one run from the settings to a saved report. startTest
// freezes the note and board identity, creates a new engine from options() and lets its signals
// drive the progress, the grid and finally showResult. A run reopened from the store joins the
// same path at displayResult, with its recorded identity taking precedence over the frozen one.
// m_running and m_result decide which controls are usable, so updateButtons has to follow each
// change to them. Saving works from the stored result and identity, not from the current fields.
constexpr SelfTestPattern kPatterns[] = {SelfTestPattern::AllOff,      SelfTestPattern::WalkingOne,
                                         SelfTestPattern::WalkingZero, SelfTestPattern::AllOn,
                                         SelfTestPattern::Checker55,   SelfTestPattern::CheckerAA};

// The names identify the boxes from outside. The patterns without a box share the empty string, so
// a pattern added to kPatterns needs a case of its own here.
const char* patternObjectName(SelfTestPattern pattern) {
    switch (pattern) {
    case SelfTestPattern::AllOff:
        return "chkAllOff";
    case SelfTestPattern::WalkingOne:
        return "chkWalkingOne";
    case SelfTestPattern::WalkingZero:
        return "chkWalkingZero";
    case SelfTestPattern::AllOn:
        return "chkAllOn";
    case SelfTestPattern::Checker55:
        return "chkChecker55";
    case SelfTestPattern::CheckerAA:
        return "chkCheckerAA";
    case SelfTestPattern::BitCode:
    case SelfTestPattern::BitCodeComplement:
    case SelfTestPattern::Probe:
        break; // the short sequence's own: not a box
    }
    return "";
}

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// Plain text is forced because a label otherwise guesses the format, and a note or a path that
// looks like markup would be rendered instead of shown.
QLabel* makeLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Room for that many wrapped lines whatever the text: a result never resizes the dialog.
void reserveLines(QLabel* label, int lines) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height is computed once from the current font, so the font must be final before this
    // call. With a line spacing of 15, three lines give 47 pixels.
    label->setFixedHeight(lines * label->fontMetrics().lineSpacing() + 2);
}

constexpr int kFaultLines = 3;
} // namespace

SelfTestDialog::SelfTestDialog(SelfTestPort& port, QWidget* parent)
    : QDialog(parent)
    , m_port(port) {
    setObjectName(QStringLiteral("fmSelfTest"));
    setWindowTitle(QStringLiteral("Test automatique des voies"));
    m_chooser = [this](QString* selectedFilter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Enregistrer le rapport"),
                                            QStringLiteral("autotest.pdf"), fileFilters(),
                                            selectedFilter);
    };
    // The controls must exist before updateButtons, which reads and sets them without null checks.
    createControls();
    updateButtons();
}

// The engine is a child, deleted only after this class's own members are gone. Cutting its signals
// here keeps a late one from running a slot that would touch them.
SelfTestDialog::~SelfTestDialog() {
    // The engine goes with the dialog; it must not outlive the port's user either.
    if (m_test)
        disconnect(m_test, nullptr, this, nullptr);
}

void SelfTestDialog::createControls() {
    auto* settings = new QGroupBox(QStringLiteral("Réglages"), this);
    m_timeout = new QSpinBox(settings);
    m_timeout->setObjectName(QStringLiteral("spnTimeout"));
    m_timeout->setRange(1, 10'000);
    m_timeout->setValue(100);
    m_timeout->setSuffix(QStringLiteral(" ms"));
    m_repeat = new QSpinBox(settings);
    m_repeat->setObjectName(QStringLiteral("spnRepeat"));
    m_repeat->setRange(1, 10'000);
    m_repeat->setValue(1);
    m_sequence = new QComboBox(settings);
    m_sequence->setObjectName(QStringLiteral("cmbSequence"));
    // The enum value travels as item data, so options() and updateButtons depend on neither the
    // order nor the wording of the entries.
    m_sequence->addItem(QStringLiteral("complète"), int(SelfTestSequence::Full));
    m_sequence->addItem(QStringLiteral("courte"), int(SelfTestSequence::Short));
    // Connected after the items are added: the first addItem changes the current index, and
    // updateButtons would then run while the buttons are still null.
    connect(m_sequence, &QComboBox::currentIndexChanged, this, &SelfTestDialog::updateButtons);
    // 0 shows as "auto": derived from the board's answer time.
    m_settle = new QSpinBox(settings);
    m_settle->setObjectName(QStringLiteral("spnSettle"));
    // The special text is shown for the minimum value, so 0 has to stay the minimum for "auto" to
    // mean 0.
    m_settle->setRange(0, 10'000);
    m_settle->setValue(0);
    m_settle->setSuffix(QStringLiteral(" ms"));
    m_settle->setSpecialValueText(QStringLiteral("auto"));
    m_settle->setToolTip(QStringLiteral(
        "Durée pendant laquelle une réponse fausse doit rester inchangée avant d'être jugée ; "
        "à régler au-dessus du temps de stabilisation des contacts lents"));
    auto* patterns = new QVBoxLayout;
    for (SelfTestPattern pattern : kPatterns) {
        auto* box = new QCheckBox(SelfTestWording::patternName(pattern), settings);
        box->setObjectName(QLatin1String(patternObjectName(pattern)));
        // Ticked before the connection is made, for the same reason as the sequence box: toggled
        // would reach updateButtons before the buttons exist.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, &SelfTestDialog::updateButtons);
        patterns->addWidget(box);
        m_patterns.append({pattern, box});
    }
    auto* form = new QFormLayout(settings);
    form->addRow(QStringLiteral("Délai par étape :"), m_timeout);
    form->addRow(QStringLiteral("Stabilisation :"), m_settle);
    form->addRow(QStringLiteral("Répétitions :"), m_repeat);
    form->addRow(QStringLiteral("Séquence :"), m_sequence);
    form->addRow(QStringLiteral("Motifs :"), patterns);
    m_note = new QLineEdit(settings);
    m_note->setObjectName(QStringLiteral("edtNote"));
    m_note->setMaxLength(1000);
    const QString placeholder = QStringLiteral("lot, ordre de fabrication...");
    m_note->setPlaceholderText(placeholder);
    m_note->setClearButtonEnabled(true);
    // The placeholder whole, with the clear button's room.
    m_note->setMinimumWidth(m_note->fontMetrics().horizontalAdvance(placeholder) +
                            3 * m_note->fontMetrics().height());
    m_note->setToolTip(QStringLiteral(
        "Gardée avec le résultat dans l'historique et dans les rapports. Le texte reste pour les "
        "autotests suivants (les cartes d'un même lot) : videz-le pour changer de lot."));
    form->addRow(QStringLiteral("Note :"), m_note);
    auto* noteKept = makeLabel("lblNoteKept", settings);
    noteKept->setText(QStringLiteral("Reste pour les autotests suivants"));
    QFont small = noteKept->font();
    small.setItalic(true);
    noteKept->setFont(small);
    form->addRow(QString(), noteKept);

    m_start = makeButton(QStringLiteral("Lancer"), "btnStart", this);
    m_start->setDefault(true);
    m_stop = makeButton(QStringLiteral("Arrêter"), "btnStop", this);
    m_save = makeButton(QStringLiteral("Enregistrer le rapport..."), "btnSaveReport", this);
    m_close = makeButton(QStringLiteral("Fermer"), "btnClose", this);
    // Buttons in a dialog are auto-default, so a focused one would take over the Enter key. With
    // that off, Enter stays with "Lancer".
    for (QPushButton* button : {m_stop, m_save, m_close})
        button->setAutoDefault(false);
    connect(m_start, &QPushButton::clicked, this, &SelfTestDialog::startTest);
    connect(m_stop, &QPushButton::clicked, this, &SelfTestDialog::stopTest);
    connect(m_save, &QPushButton::clicked, this, &SelfTestDialog::chooseAndSave);
    connect(m_close, &QPushButton::clicked, this, &SelfTestDialog::close);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbProgress"));
    // A range of 0 to 0 would turn the bar into a busy indicator, hence a maximum of at least 1
    // here and wherever the range is set.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    // A finished run shows no progress; its room stays, so nothing below moves.
    QSizePolicy keepRoom = m_progress->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepRoom);
    m_step = makeLabel("lblStep", this);
    m_grid = new ResultGrid(this);
    m_banner = new VerdictBanner(this);
    m_runNoteLabel = makeLabel("lblRunNote", this);
    m_summary = makeLabel("lblSummary", this);
    m_faults = makeLabel("lblFaults", this);
    m_faults->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_faults->setCursor(Qt::IBeamCursor);
    m_latency = makeLabel("lblLatency", this);
    m_end = makeLabel("lblEnd", this);
    m_message = makeLabel("lblMessage", this);
    QFont bold = m_summary->font();
    bold.setBold(true);
    m_summary->setFont(bold);
    m_end->setFont(bold);
    // These calls come after the bold fonts are set, as each height is measured from the label's
    // font at that moment.
    reserveLines(m_step, 2);
    reserveLines(m_runNoteLabel, 1);
    reserveLines(m_summary, 1);
    reserveLines(m_faults, kFaultLines);
    reserveLines(m_latency, 2);
    reserveLines(m_end, 1);
    reserveLines(m_message, 3);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {m_start, m_stop, m_save, m_close})
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addWidget(settings);
    left->addLayout(buttons, 1);

    // The results' column has a width of its own: the texts wrap in it, never widen it.
    auto* results = new QWidget(this);
    results->setObjectName(QStringLiteral("pnlResults"));
    // The wider of the grid and 50 digits: with 7-pixel digits and a 300-pixel grid, the column is
    // 350 wide. Eliding the note and listing the faults both rely on this width, which is valid
    // even before the dialog is first laid out.
    results->setFixedWidth(
        std::max(m_grid->width(), fontMetrics().horizontalAdvance(QLatin1Char('0')) * 50));
    auto* right = new QVBoxLayout(results);
    // Without margins a label may use the panel's full width, which is the width showRunNote and
    // showFaults measure against.
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_progress);
    right->addWidget(m_step);
    right->addWidget(m_grid, 0, Qt::AlignHCenter);
    right->addWidget(m_banner);
    right->addWidget(m_runNoteLabel);
    right->addWidget(m_summary);
    right->addWidget(m_faults);
    right->addWidget(m_latency);
    right->addWidget(m_end);
    right->addWidget(m_message);
    right->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(results, 1);
}

QString SelfTestDialog::note() const {
    return m_note->text().trimmed();
}

// A recorded run's note wins even when it is empty; m_runNote counts only when no recorded run is
// on show.
QString SelfTestDialog::runNote() const {
    return m_recordedIdentity ? m_recordedIdentity->note : m_runNote;
}

// The provider is kept and called by each options() call, so a run gets the image as it is at the
// start, not as it was when the provider was set.
void SelfTestDialog::setRestoreImage(ImageProvider provider) {
    m_restoreImage = std::move(provider);
}

void SelfTestDialog::setIdentity(IdentityProvider provider) {
    m_identity = std::move(provider);
}

void SelfTestDialog::setBoardReady(bool ready) {
    m_boardReady = ready;
    updateButtons();
}

void SelfTestDialog::setFileChooser(FileChooser chooser) {
    m_chooser = std::move(chooser);
}

// chooseAndSave cuts the extension out of the chosen entry, so each entry needs its "*.ext"
// followed directly by a closing parenthesis.
QString SelfTestDialog::fileFilters() {
    return QStringLiteral("PDF (*.pdf);;JSON (*.json);;JUnit XML (*.xml);;CSV (*.csv)");
}

SelfTestOptions SelfTestDialog::options() const {
    SelfTestOptions options;
    options.timeoutMs = m_timeout->value();
    options.repeat = m_repeat->value();
    options.sequence = SelfTestSequence(m_sequence->currentData().toInt());
    // Settling cannot exceed the step's timeout: 500 ms with a timeout of 100 ms becomes 100. The
    // "auto" value 0 passes through unchanged.
    options.settleMs = std::min(m_settle->value(), options.timeoutMs);
    SelfTestPatterns chosen;
    // The ticks are gathered whatever the sequence; a box disabled for the short sequence still
    // counts if it is ticked.
    for (const auto& [pattern, box] : m_patterns) {
        if (box->isChecked())
            chosen |= pattern;
    }
    options.patterns = chosen;
    if (m_restoreImage)
        options.restoreImage = m_restoreImage();
    return options;
}

void SelfTestDialog::startTest() {
    // The button's state also stands for the board being ready and for the pattern rule, so
    // updateButtons must be current when this runs.
    if (m_running || !m_start->isEnabled())
        return;
    if (m_test)
        m_test->deleteLater();
    m_result.reset();
    // Without this reset, runNote and runIdentity would go on describing the reopened run instead
    // of the new one.
    m_recordedIdentity.reset();
    m_runNote = note();
    // Taken now: the window may bind another board before the report is saved.
    m_runBoard = m_identity ? m_identity() : ReportIdentity{};
    m_grid->clear();
    m_banner->clearVerdict();
    for (QLabel* label : {m_runNoteLabel, m_summary, m_faults, m_latency, m_end, m_message})
        label->clear();
    m_progress->show();

    // The options are read once here, so later changes to the fields do not reach this run.
    m_test = new SelfTest(m_port, options(), this);
    connect(m_test, &SelfTest::progress, this, &SelfTestDialog::showProgress);
    connect(m_test, &SelfTest::channelsUpdated, m_grid, &ResultGrid::setChannels);
    connect(m_test, &SelfTest::finished, this, &SelfTestDialog::showResult);
    m_progress->setRange(0, std::max(1, m_test->totalSteps()));
    m_progress->setValue(0);
    m_step->setText(QStringLiteral("Démarrage..."));
    // Set before start(), because showResult drops a result that arrives while m_running is false,
    // and a run could end inside start(). testStarted is sent first for the same reason, so
    // listeners see it before testFinished.
    m_running = true;
    updateButtons();
    emit testStarted();
    m_test->start();
}

// Does not clear m_running itself: showResult does that when the engine reports its end, so an
// interrupted run is displayed and announced like a completed one.
void SelfTestDialog::stopTest() {
    if (m_running && m_test)
        m_test->stop();
}

void SelfTestDialog::stopTestBecause(const QString& reason) {
    if (!m_running || !m_test)
        return;
    m_test->stop(); // the result is shown before this returns
    // Written after stop(), as displayResult clears the message and would wipe the reason.
    m_message->setText(reason);
}

// For the dialog's own run, the note taken at the start replaces whatever note the identity
// provider supplied. A recorded identity is returned untouched, with its own note.
ReportIdentity SelfTestDialog::runIdentity() const {
    ReportIdentity identity = m_recordedIdentity ? *m_recordedIdentity : m_runBoard;
    if (!m_recordedIdentity)
        identity.note = m_runNote;
    return identity;
}

void SelfTestDialog::showProgress(int stepsDone, int stepsTotal, SelfTestPattern pattern,
                                  int indexInPattern) {
    m_progress->setRange(0, std::max(1, stepsTotal));
    m_progress->setValue(stepsDone);
    // The step name is inserted last, so a percent sign in it cannot be mistaken for one of the
    // other markers.
    m_step->setText(QStringLiteral("Étape %1/%2 : %3")
                        .arg(stepsDone)
                        .arg(stepsTotal)
                        .arg(SelfTestWording::stepName(pattern, indexInPattern)));
}

void SelfTestDialog::showResult(const SelfTestResult& result) {
    if (!m_running)
        return;
    // Cleared first, so a second end signal is ignored and updateButtons unlocks the fields. The
    // signal goes out last, when listeners can already read the stored result and a settled
    // dialog.
    m_running = false;
    displayResult(result);
    updateButtons();
    emit testFinished(result);
}

bool SelfTestDialog::showRecordedRun(const SelfTestResult& result, const ReportIdentity& identity) {
    if (m_running)
        return false;
    // Stored before displayResult, which reads the note through runNote(). The message has to come
    // after it, since displayResult clears that label.
    m_recordedIdentity = identity;
    displayResult(result);
    // Both values go into one arg() call, which replaces them in a single pass, so a path
    // containing "%1" stays as it is. The board's path stands in when it has no serial number.
    m_message->setText(
        QStringLiteral("Exécution enregistrée du %1 (UTC) · carte %2")
            .arg(result.started.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 identity.board.serialNumber.isEmpty() ? identity.board.path
                                                       : identity.board.serialNumber));
    updateButtons();
    return true;
}

void SelfTestDialog::displayResult(const SelfTestResult& result) {
    // Stored first because showFaults works from m_result, not from the parameter.
    m_result = result;
    m_message->clear();
    m_progress->hide();
    m_grid->setChannels(result.channels);
    m_banner->showVerdict(result.pass());
    showRunNote(runNote());
    m_summary->setText(SelfTestWording::summary(result));
    showFaults();
    m_latency->setText(SelfTestWording::latency(result.latency));
    m_end->setText(SelfTestWording::endReason(result));
    m_step->setText(QStringLiteral("%1 · %2").arg(result.end == SelfTestResult::End::Completed
                                                      ? QStringLiteral("Terminé")
                                                      : QStringLiteral("Interrompu"),
                                                  SelfTestWording::sequence(result)));
}

void SelfTestDialog::showRunNote(const QString& note) {
    const QString text =
        note.isEmpty() ? QStringLiteral("Note : aucune") : QStringLiteral("Note : ") + note;
    // One line: a long note is cut here and whole in the tooltip and the reports.
    m_runNoteLabel->setText(m_runNoteLabel->fontMetrics().elidedText(
        text, Qt::ElideRight, m_runNoteLabel->parentWidget()->width()));
    // Typed or read back from the store: plain text in the tooltip too.
    m_runNoteLabel->setToolTip(note.isEmpty() ? QString() : Qt::convertFromPlainText(text));
}

void SelfTestDialog::showFaults() {
    if (!m_result) {
        m_faults->clear();
        return;
    }
    // The wording is given the font, the width and the line limit, so the list can be fitted to
    // the room reserved for it in createControls.
    m_faults->setText(SelfTestWording::faultyChannels(
        *m_result, m_faults->fontMetrics(), m_faults->parentWidget()->width(), kFaultLines));
}

void SelfTestDialog::updateButtons() {
    bool anyPattern = false;
    for (const auto& entry : m_patterns)
        anyPattern = anyPattern || entry.second->isChecked();
    const bool full = SelfTestSequence(m_sequence->currentData().toInt()) == SelfTestSequence::Full;
    // With all six boxes unticked, the full sequence cannot start but the short one can, provided
    // the board is ready and nothing is running.
    m_start->setEnabled(!m_running && (anyPattern || !full) && m_boardReady);
    m_stop->setEnabled(m_running);
    m_save->setEnabled(!m_running && m_result.has_value());
    m_timeout->setEnabled(!m_running);
    m_repeat->setEnabled(!m_running);
    m_settle->setEnabled(!m_running);
    m_sequence->setEnabled(!m_running);
    // The run keeps the note it started with.
    m_note->setEnabled(!m_running);
    // The short sequence has steps of its own.
    for (const auto& entry : m_patterns)
        entry.second->setEnabled(!m_running && full);
}

void SelfTestDialog::chooseAndSave() {
    if (!m_result || !m_chooser)
        return;
    QString filter;
    QString fileName = m_chooser(&filter);
    // An empty name means the user cancelled, so the message on show is left alone.
    if (fileName.isEmpty())
        return;
    // A name without an extension takes the one of the format picked.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        // For "PDF (*.pdf)" star is 5, the text from position 6 is ".pdf)" and cutting at the
        // parenthesis leaves ".pdf". A chooser that sets no filter gives -1 and so PDF.
        const int star = filter.indexOf(QLatin1String("*."));
        const QString suffix = star >= 0 ? filter.mid(star + 1).section(QLatin1Char(')'), 0, 0)
                                         : QStringLiteral(".pdf");
        fileName += suffix;
    }
    QString error;
    if (saveReport(fileName, &error))
        m_message->setText(
            QStringLiteral("Rapport enregistré : %1").arg(QDir::toNativeSeparators(fileName)));
    else
        m_message->setText(error);
}

// error must point to a string, as the failure paths write to it directly. The last result is kept
// whether or not the save succeeds, so another name or format can be tried.
bool SelfTestDialog::saveReport(const QString& fileName, QString* error) const {
    if (!m_result) {
        *error = QStringLiteral("Aucun résultat à enregistrer");
        return false;
    }
    const ReportIdentity identity = runIdentity();
    // Lower-cased, so "Rapport.PDF" is accepted. A name such as "carte.v2" already has a suffix,
    // gets none added by chooseAndSave and ends in the unknown format message.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    QByteArray content;
    // The PDF writer takes the file name and writes the file itself; the other formats only
    // produce bytes for the common write below.
    if (suffix == QLatin1String("pdf"))
        return SelfTestPdf::write(fileName, *m_result, identity, error);
    if (suffix == QLatin1String("json"))
        content = SelfTestReport::toJson(*m_result, identity);
    else if (suffix == QLatin1String("xml"))
        content = SelfTestReport::toJUnit(*m_result, identity);
    else if (suffix == QLatin1String("csv"))
        content = SelfTestReport::toCsv(*m_result, identity.note);
    else {
        *error = QStringLiteral("Format inconnu « %1 » : choisissez .pdf, .json, .xml ou .csv")
                     .arg(suffix);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an earlier report intact. The conditions run in order: open, write in full, then
    // commit.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        *error = QStringLiteral("Impossible d'écrire %1 : %2")
                     .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    return true;
}

void SelfTestDialog::closeEvent(QCloseEvent* event) {
    // Closing stops a running test first, so the board gets its image back.
    stopTest();
    QDialog::closeEvent(event);
}

// Escape calls reject() directly, without a close event, so the test has to be stopped here too.
// Closing a visible dialog passes through both; once the result has arrived, the second stopTest
// does nothing.
void SelfTestDialog::reject() {
    stopTest();
    QDialog::reject();
}

#include "moc_SelfTestDialog.cpp"
