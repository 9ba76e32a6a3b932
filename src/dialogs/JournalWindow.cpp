// SPDX-License-Identifier: MIT
#include "JournalWindow.h"

#include "Journal.h"
#include "JournalTableModel.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// Shows the journal live in a table, with buttons to pause, clear and save it. The table model
// decides when rows change and its synced signal refreshes the count and scrolls to the newest
// row, provided the reader was already at the end. The count and the saved file are taken from the
// journal itself, not from the rows, so both go on covering new events while the display is
// paused. Showing and hiding the window turns the model's following on and off.
JournalWindow::JournalWindow(Journal& journal, qint64 originUs, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_journal(journal) {
    setObjectName(QStringLiteral("fmJournal"));
    setWindowTitle(QStringLiteral("Journal"));
    // Made before createControls(), which attaches it to the view and reads a column title from
    // it.
    m_model = new JournalTableModel(journal, originUs, this);
    createControls();
    // Returns an empty name when the dialog is cancelled, which saveJournal() takes as nothing to
    // do.
    m_chooser = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Enregistrer le journal"),
                                            QStringLiteral("journal.csv"),
                                            QStringLiteral("CSV (*.csv)"));
    };
    connect(m_model, &JournalTableModel::synced, this, [this] {
        updateCount();
        followEnd();
    });
    // The model's first synced came from its constructor, before the connection above existed, so
    // the first count is set by hand.
    updateCount();
    resize(900, 500);
}

void JournalWindow::createControls() {
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("tvJournal"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(true);
    // Fixed row heights and column widths: the view never measures 100,000 rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The last section on screen is the one stretched, which is the hex column once the move below
    // is done. That move takes screen positions; the column constants serve because no section has
    // moved yet.
    m_view->horizontalHeader()->setStretchLastSection(true);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_view->setColumnWidth(JournalTableModel::TimeColumn, digit * 14);
    m_view->setColumnWidth(JournalTableModel::DirectionColumn, digit * 15);
    // The hex column holds its 64 bytes whole: 128 digits and 15 spaces.
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setColumnWidth(JournalTableModel::HexColumn,
                           fixed.horizontalAdvance(QString(143, QLatin1Char('0'))) + 12);
    // The changed channels are read at a glance, the 64 bytes when needed: the channels come
    // before the wide hex column on screen (the saved journal keeps its own order).
    m_view->horizontalHeader()->moveSection(JournalTableModel::ChangedColumn,
                                            JournalTableModel::HexColumn);
    const QString changedTitle =
        m_model->headerData(JournalTableModel::ChangedColumn, Qt::Horizontal, Qt::DisplayRole)
            .toString();
    // Wide enough for 24 digits or for the title with its margin, whichever is larger, measured in
    // the header's own font.
    m_view->setColumnWidth(
        JournalTableModel::ChangedColumn,
        std::max(digit * 24,
                 m_view->horizontalHeader()->fontMetrics().horizontalAdvance(changedTitle) + 24));
    // New rows raise the scroll bar's maximum without changing its value, so this does not run for
    // them and m_atEnd stays true until followEnd() scrolls. Scrolling up clears it; returning to
    // the bottom sets it again.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_atEnd = value >= m_view->verticalScrollBar()->maximum(); });

    m_pause = new QPushButton(QStringLiteral("Pause"), this);
    m_pause->setObjectName(QStringLiteral("btnPause"));
    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, &JournalWindow::togglePause);
    m_clear = new QPushButton(QStringLiteral("Effacer"), this);
    m_clear->setObjectName(QStringLiteral("btnClear"));
    connect(m_clear, &QPushButton::clicked, this, &JournalWindow::clearJournal);
    m_save = new QPushButton(QStringLiteral("Enregistrer..."), this);
    m_save->setObjectName(QStringLiteral("btnSave"));
    connect(m_save, &QPushButton::clicked, this, &JournalWindow::saveJournal);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblCount"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    // Messages carry file names and system errors, which must be shown literally even if they look
    // like markup.
    m_message->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_save);
    buttons->addSpacing(12);
    buttons->addWidget(m_count, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_message);
}

// Replaces the save dialog, for instance to give a name without user input. An empty function
// makes saveJournal() return as if cancelled.
void JournalWindow::setFileChooser(FileChooser chooser) {
    m_chooser = std::move(chooser);
}

void JournalWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->setFollowing(true);
    // Each showing starts at the newest event, wherever the reader had scrolled before.
    // followEnd() is called directly because setFollowing() emits nothing when the model was
    // already following, as on the first showing, and it does nothing while paused.
    m_atEnd = true;
    followEnd();
}

void JournalWindow::hideEvent(QHideEvent* event) {
    // Hidden, the table need not follow; the journal itself goes on recording.
    m_model->setFollowing(false);
    QWidget::hideEvent(event);
}

void JournalWindow::togglePause(bool paused) {
    m_model->setPaused(paused);
    // On pausing, the model's last synced comes before its paused flag is set, so the "(affichage
    // en pause)" suffix appears only through this call.
    updateCount();
}

void JournalWindow::clearJournal() {
    m_journal.clear();
    m_message->clear();
    // A paused model keeps its frozen rows and emits no synced after a clear, so the count is
    // refreshed here.
    updateCount();
}

void JournalWindow::saveJournal() {
    const QString fileName = m_chooser ? m_chooser() : QString();
    if (fileName.isEmpty())
        return;
    QString error;
    if (saveCsv(fileName, &error))
        m_message->setText(QStringLiteral("%1 événements enregistrés dans %2")
                               .arg(QLocale(QLocale::French).toString(m_journal.size()),
                                    QDir::toNativeSeparators(fileName)));
    else
        m_message->setText(error);
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failed save leaves
// an existing file as it was. error must not be null; it is written just on failure.
bool JournalWindow::saveCsv(const QString& fileName, QString* error) const {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("Impossible d'écrire %1 : %2")
                     .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    QByteArray text = JournalEvent::csvHeader().toUtf8() + '\n';
    for (int i = 0; i < m_journal.size(); ++i) {
        text += m_journal.at(i).toCsvLine().toUtf8();
        text += '\n';
        // Written out whenever the buffer passes 1 MiB (1,048,576 bytes), so a long journal is not
        // held in memory a second time as text.
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    file.write(text);
    // Also reports failures of the earlier write() calls, whose results are not tested one by one.
    if (!file.commit()) {
        *error = QStringLiteral("Impossible d'écrire %1 : %2")
                     .arg(QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    return true;
}

// Builds texts such as "100 000 événements, 250 plus anciens écartés (affichage en pause)". The
// drop part appears once the journal has discarded something.
void JournalWindow::updateCount() {
    const QLocale french(QLocale::French);
    QString text = QStringLiteral("%1 événements").arg(french.toString(m_journal.size()));
    if (m_journal.dropped() > 0)
        text +=
            QStringLiteral(", %1 plus anciens écartés").arg(french.toString(m_journal.dropped()));
    if (m_model->isPaused())
        text += QStringLiteral(" (affichage en pause)");
    m_count->setText(text);
}

// Leaves the view alone when the reader has scrolled up or paused, so the rows being read do not
// jump away.
void JournalWindow::followEnd() {
    if (m_atEnd && !m_model->isPaused())
        m_view->scrollToBottom();
}

#include "moc_JournalWindow.cpp"
