// SPDX-License-Identifier: MIT
#pragma once

#include "RunRecord.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

// The runs of one board drawn as a strip: a row per run, newest at the top, and a column per
// channel in the self-test grid's colours, so a channel that started failing shows as a line
// of red from that run up.
class HistoryStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 10; // tall enough to point at one run
    static constexpr int ColumnWidth = 3;
    explicit HistoryStrip(QWidget* parent = nullptr);
    void setRuns(const QList<RunRecord>& runs);
    // The area of one run's channel, for the tests' pixels.
    QRect cellRect(int row, int channel) const;
    // The run's date, the channel and its diagnosis; empty outside the cells.
    QString cellToolTip(const QPoint& pos) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<RunRecord> m_runs;
};

// The channel axis above the strip: ticks and numbers at 0, 64, 128, 192 and 255, each over its
// channel's column.
class HistoryAxis : public QWidget {
    Q_OBJECT
public:
    static constexpr int Channels[] = {0, 64, 128, 192, 255};
    // offset: where the strip's first column starts, in this widget's coordinates.
    explicit HistoryAxis(int offset, QWidget* parent = nullptr);
    // The rectangle a channel's number is drawn in, for the tests.
    QRect labelRect(int channel) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_offset;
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
    QScrollArea* m_stripArea = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_message = nullptr;
};
