// SPDX-License-Identifier: MIT
#include "HistoryWindow.h"

#include "ResultGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 3;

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

QString faultyText(const SelfTestResult& result) {
    QStringList faulty;
    for (const ChannelResult& channel : result.channels) {
        if (channel.status != ChannelStatus::Ok && channel.status != ChannelStatus::Untested)
            faulty << QString::number(channel.channel);
    }
    return faulty.join(QStringLiteral(", "));
}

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

void HistoryStrip::setRuns(const QList<RunRecord>& runs) {
    m_runs = runs;
    updateGeometry();
    resize(sizeHint());
    update();
}

QRect HistoryStrip::cellRect(int row, int channel) const {
    return {channel * kColumnWidth, row * RowHeight, kColumnWidth, RowHeight};
}

QSize HistoryStrip::sizeHint() const {
    return {PayloadChannels * kColumnWidth, std::max<int>(1, int(m_runs.size())) * RowHeight};
}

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
    m_strip = new HistoryStrip;
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_strip);
    scroll->setFixedHeight(160);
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
    layout->addWidget(scroll);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);
    resize(820, 520);
}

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
    m_message->clear();
    emit runOpened(m_runs[row]);
}

void HistoryWindow::showRuns(const QString& board, const QList<RunRecord>& runs,
                             const QString& error) {
    m_board->setText(error.isEmpty()
                         ? QStringLiteral("Carte : %1 · %2 exécutions").arg(board).arg(runs.size())
                         : error);
    m_runs = runs;
    m_message->clear();
    m_strip->setRuns(runs);
    m_table->clearSelection();
    m_table->setRowCount(int(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const RunRecord& run = runs[row];
        const LatencyStats& latency = run.result.latency;
        const QStringList cells{
            run.result.started.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            verdictText(run.result), faultyText(run.result),
            latency.samples > 0 ? QStringLiteral("%1 ms").arg(latency.medianMs, 0, 'f', 3)
                                : QString(),
            run.note};
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_table->resizeColumnsToContents();
}
