// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class BackgroundStore;
class HistoryWindow;
class QWidget;
struct DeviceEntry;
struct RunRecord;

// The history window, fed with a board's runs read from the results store off the UI thread.
class RunHistoryBrowser : public QObject {
    Q_OBJECT
public:
    RunHistoryBrowser(BackgroundStore& store, QWidget* windowParent);
    ~RunHistoryBrowser() override;

    HistoryWindow* window() const { return m_window; }
    // The given board's runs; every board's when none is bound (empty path).
    void show(const DeviceEntry& board);

signals:
    // A run chosen in the history, to be shown in the self-test dialog.
    void runOpened(const RunRecord& run);

private:
    BackgroundStore& m_store;
    QWidget* m_windowParent;
    HistoryWindow* m_window = nullptr;
    quint64 m_request = 0; // the latest read (0: none); older answers are dropped
    QString m_board;
};
