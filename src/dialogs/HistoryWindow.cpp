// SPDX-License-Identifier: MIT
#include "HistoryWindow.h"

#include "ResultGrid.h"
#include "SelfTestWording.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
// Shows one list of recorded runs twice: as a strip of coloured cells and as a table with dates
// and verdicts. HistoryWindow::showRuns passes the list to the strip, fills the table from it and
// keeps it in m_runs, so strip row, table row and list index name the same run; openSelected
// relies on that to emit the right one. HistoryAxis and HistoryStrip both place channels with
// kColumnWidth, which keeps ticks and columns on the same scale.
constexpr int kColumnWidth = HistoryStrip::ColumnWidth;
// The strip's box shows this many runs before it scrolls.
constexpr int kVisibleRuns = 14;

// Converted to UTC to match the "(UTC)" in the table header and the tooltip: a run started at
// 14:30 at +02:00 reads 12:30.
QString runDateText(const QDateTime& when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A status other than Untested and Ok falls to the fault colour, the same split that faultyText
// makes, so red cells and the listed channels agree.
QColor statusColour(ChannelStatus status) {
    switch (status) {
    case ChannelStatus::Untested:
        return ResultGrid::kUntested;
    case ChannelStatus::Ok:
        return ResultGrid::kOk;
    default:
        return ResultGrid::kFault;
    }
}

// Untested channels are left out, so a run stopped halfway lists just the channels that failed
// before it ended. Faults on 3 and 17 give "3, 17"; no fault gives an empty cell.
QString faultyText(const SelfTestResult& result) {
    QStringList faulty;
    for (const ChannelResult& channel : result.channels) {
        if (channel.status != ChannelStatus::Ok && channel.status != ChannelStatus::Untested)
            faulty << QString::number(channel.channel);
    }
    return faulty.join(QStringLiteral(", "));
}

// pass() is asked first, so Completed in the switch means a run that reached its end without
// passing.
QString verdictText(const SelfTestResult& result) {
    if (result.pass())
        return QStringLiteral("RÉUSSI");
    switch (result.end) {
    case SelfTestResult::End::Completed:
        return QStringLiteral("ÉCHEC");
    case SelfTestResult::End::Stopped:
        return QStringLiteral("arrêté");
    case SelfTestResult::End::Unplugged:
        return QStringLiteral("carte débranchée");
    case SelfTestResult::End::WriteFailed:
        return QStringLiteral("écriture impossible");
    }
    return {};
}
} // namespace

HistoryStrip::HistoryStrip(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("stripHistory"));
}

// m_runs is set first because sizeHint() derives the height from it. The scroll area does not
// resize its widget by itself, so resize() is what changes the scroll range; update() repaints
// when the new list has as many runs as the old one and the size stays the same.
void HistoryStrip::setRuns(const QList<RunRecord>& runs) {
    m_runs = runs;
    updateGeometry();
    resize(sizeHint());
    update();
}

// Row 2, channel 10 gives x 30, y 20, 3 pixels wide and 9 high.
QRect HistoryStrip::cellRect(int row, int channel) const {
    // A pixel between runs, so each run reads as its own line.
    return {channel * kColumnWidth, row * RowHeight, kColumnWidth, RowHeight - 1};
}

// Five runs make 50 pixels of height; an empty list still takes one row of 10, so the strip never
// collapses to nothing.
QSize HistoryStrip::sizeHint() const {
    return {PayloadChannels * kColumnWidth, std::max<int>(1, int(m_runs.size())) * RowHeight};
}

QString HistoryStrip::cellToolTip(const QPoint& pos) const {
    // Tested before dividing: integer division rounds towards zero, so y = -5 would give row 0 and
    // name a run the pointer is not on.
    if (pos.x() < 0 || pos.y() < 0)
        return {};
    // Position (31, 25) gives row 2, channel 10. The blank pixel under a cell counts as part of
    // its row: y = 19 is still row 1.
    const int row = pos.y() / RowHeight;
    const int channel = pos.x() / kColumnWidth;
    if (row >= m_runs.size() || channel >= PayloadChannels)
        return {};
    const RunRecord& run = m_runs[row];
    return QStringLiteral("%1 (UTC)\n%2")
        .arg(runDateText(run.result.started),
             SelfTestWording::diagnosis(run.result.channels[size_t(channel)]));
}

bool HistoryStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = cellToolTip(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // A non-empty tip proves the position lies on an existing run and channel, so the same
            // divisions give a valid cell here. Qt hides the tip once the pointer leaves that
            // rectangle, and the next cell then shows its own.
            const QPoint pos = help->pos();
            const QRect cell = cellRect(pos.y() / RowHeight, pos.x() / kColumnWidth);
            QToolTip::showText(help->globalPos(), tip, this, cell);
        }
        // Handled even without a tip, so the request does not go on to the parent widget.
        return true;
    }
    return QWidget::event(event);
}

HistoryAxis::HistoryAxis(int offset, QWidget* parent)
    : QWidget(parent)
    , m_offset(offset) {
    setObjectName(QStringLiteral("axisHistory"));
    // Needs m_offset, which the initialiser list has already set. The size is fixed with the font
    // in use at construction.
    setFixedSize(sizeHint());
}

// Centres the number on the middle of its column. With an offset of 1 and a number 7 pixels wide,
// channel 64 is centred on 1 + 192 + 1 = 194, while channel 0 would start at 2 - 3 = -1 and is
// moved to 0.
QRect HistoryAxis::labelRect(int channel) const {
    const QFontMetrics metrics = fontMetrics();
    const int width = metrics.horizontalAdvance(QString::number(channel));
    const int centre = m_offset + channel * kColumnWidth + kColumnWidth / 2;
    // Kept inside the widget: 0 starts at its column, 255 ends at its own.
    const int left = std::clamp(centre - width / 2, 0, this->width() - width);
    return {left, 0, width, metrics.height()};
}

// The extra digit's width leaves room to the right of the last column for the end of its number;
// the 5 pixels under the text hold the ticks.
QSize HistoryAxis::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {m_offset + PayloadChannels * kColumnWidth + metrics.horizontalAdvance(QLatin1Char('0')),
            metrics.height() + 5};
}

void HistoryAxis::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int tickTop = fontMetrics().height();
    for (int channel : Channels) {
        painter.drawText(labelRect(channel), Qt::AlignCenter, QString::number(channel));
        const int x = m_offset + channel * kColumnWidth + kColumnWidth / 2;
        painter.drawLine(x, tickTop, x, height() - 1);
    }
}

// Paints just the rows that touch the exposed area: from y = 35 to 72, rows 3 to 7. With no runs,
// last is -1 and the loop is skipped, leaving the background. That fill must come first, as it
// also shows through the pixel between rows.
void HistoryStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    const int first = std::max(0, event->rect().top() / RowHeight);
    const int last = std::min(int(m_runs.size()) - 1, event->rect().bottom() / RowHeight);
    for (int row = first; row <= last; ++row) {
        const ChannelResults& channels = m_runs[row].result.channels;
        for (int n = 0; n < PayloadChannels; ++n)
            painter.fillRect(cellRect(row, n), statusColour(channels[size_t(n)].status));
    }
}

HistoryWindow::HistoryWindow(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fmHistory"));
    setWindowTitle(QStringLiteral("Historique des autotests"));
    m_board = new QLabel(this);
    m_board->setObjectName(QStringLiteral("lblBoard"));
    m_board->setTextFormat(Qt::PlainText);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    m_strip = new HistoryStrip;
    m_stripArea = new QScrollArea(this);
    m_stripArea->setObjectName(QStringLiteral("scrStrip"));
    m_stripArea->setWidget(m_strip);
    m_stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the vertical bar is reserved from the start, so the last channels stay visible when
    // the bar appears; with the horizontal bar off they could not be scrolled to.
    m_stripArea->setFixedWidth(PayloadChannels * kColumnWidth + 2 * m_stripArea->frameWidth() +
                               m_stripArea->verticalScrollBar()->sizeHint().width());
    auto* legend = new QLabel(
        QStringLiteral("Une ligne par exécution, la plus récente en haut ; une colonne par voie "
                       "(survolez une case pour son détail)"),
        this);
    legend->setObjectName(QStringLiteral("lblStripLegend"));
    legend->setTextFormat(Qt::PlainText);
    legend->setWordWrap(true);
    // The strip starts inside the scroll area's frame, so the axis is shifted by the frame's
    // width.
    auto* axis = new HistoryAxis(m_stripArea->frameWidth(), this);
    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(QStringLiteral("tblRuns"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Date (UTC)"), QStringLiteral("Verdict"),
                                        QStringLiteral("Voies en défaut"),
                                        QStringLiteral("Latence médiane"), QStringLiteral("Note")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &HistoryWindow::openSelected);
    m_open = new QPushButton(QStringLiteral("Ouvrir..."), this);
    m_open->setObjectName(QStringLiteral("btnOpenRun"));
    m_open->setToolTip(QStringLiteral("Afficher l'exécution dans la grille de l'autotest, pour "
                                      "enregistrer à nouveau son rapport"));
    m_open->setEnabled(false);
    connect(m_open, &QPushButton::clicked, this, &HistoryWindow::openSelected);
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_open->setEnabled(!m_table->selectedItems().isEmpty()); });
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_message, 1);
    bottom->addWidget(m_open);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_board);
    layout->addWidget(legend);
    layout->addWidget(axis);
    layout->addWidget(m_stripArea);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    resize(820, 520);
}

// Changes the title alone; the rows of an earlier reading stay until showRuns() replaces them.
void HistoryWindow::showReading(const QString& board) {
    m_board->setText(QStringLiteral("Carte : %1 · lecture de l'historique...").arg(board));
}

void HistoryWindow::showMessage(const QString& message) {
    m_message->setText(message);
}

void HistoryWindow::openSelected() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_runs.size())
        return;
    // Cleared before the signal, so a receiver that calls showMessage() during the emit has its
    // text kept.
    m_message->clear();
    emit runOpened(m_runs[row]);
}

void HistoryWindow::showRuns(const QString& board, const QList<RunRecord>& runs,
                             const QString& error) {
    // French uses the singular for 0 as well as for 1.
    const QString count =
        runs.size() <= 1 ? QStringLiteral("%1 exécution") : QStringLiteral("%1 exécutions");
    m_board->setText(error.isEmpty()
                         ? QStringLiteral("Carte : %1 · %2").arg(board, count.arg(runs.size()))
                         : error);
    m_runs = runs;
    m_message->clear();
    m_strip->setRuns(runs);
    // The box fits the runs, up to kVisibleRuns; more scroll.
    const int rows = std::clamp(int(runs.size()), 1, kVisibleRuns);
    // 20 runs show 14 rows, 140 pixels plus both frame edges; an empty list keeps the height of
    // one row.
    m_stripArea->setFixedHeight(rows * HistoryStrip::RowHeight + 2 * m_stripArea->frameWidth());
    // Also disables the "Ouvrir..." button through itemSelectionChanged, until a row of the new
    // list is selected.
    m_table->clearSelection();
    m_table->setRowCount(int(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const RunRecord& run = runs[row];
        const LatencyStats& latency = run.result.latency;
        // In the order of the header labels set in the constructor. Without latency samples there
        // is no median to show, so that cell stays empty.
        const QStringList cells{
            runDateText(run.result.started), verdictText(run.result), faultyText(run.result),
            latency.samples > 0 ? SelfTestWording::milliseconds(latency.medianMs) : QString(),
            run.note};
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_table->resizeColumnsToContents();
}

#include "moc_HistoryWindow.cpp"
