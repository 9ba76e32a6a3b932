// SPDX-License-Identifier: MIT
#pragma once

#include "RunRecord.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

// The runs of one board drawn as a strip: a row per run, newest at the top, and a column per
// channel in the self-test grid's colours, so a channel that started failing shows as a line
// of red from that run up.
class HistoryStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 3;
    explicit HistoryStrip(QWidget* parent = nullptr);
    void setRuns(const QList<RunRecord>& runs);
    // The area of one run's channel, for the tests' pixels.
    QRect cellRect(int row, int channel) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<RunRecord> m_runs;
};

// "Outils" > "Historique...": the bound board's recorded self-tests, newest first.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget* parent = nullptr);
    // board: how the runs were chosen, for the title; error: why there are none to show.
    void showRuns(const QString& board, const QList<RunRecord>& runs, const QString& error = {});
    // The board's runs are on their way.
    void showReading(const QString& board);
    // Why the run asked for could not be opened.
    void showMessage(const QString& message);

signals:
    // A row double-clicked, or "Ouvrir" on the selected one.
    void runOpened(const RunRecord& run);

private:
    void openSelected();

    QList<RunRecord> m_runs;
    QLabel* m_board = nullptr;
    HistoryStrip* m_strip = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_message = nullptr;
};
