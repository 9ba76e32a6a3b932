// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include "JournalEvent.h"
#include "Payload.h"

class BoundDevicePort;
class HidDevice;
class Journal;
class HistoryWindow;
class JournalWindow;
class QMenu;
class BackgroundStore;
class SelfTestDialog;
class TfmMain;
struct RunRecord;
struct SelfTestResult;
struct TReportImage;

// The "Outils" menu's plumbing, owned by the window: the journal of the link's events, the
// self-test's port to the bound board, and the one way a report is written to that board, so
// every write is recorded whoever sends it.
class WindowTools : public QObject {
    Q_OBJECT
public:
    explicit WindowTools(TfmMain& window);
    // The dialogs go first: the self-test uses the port and the window's device.
    ~WindowTools() override;

    // The "Outils" menu and its shortcuts, inserted before the given menu.
    void createMenu(QMenu* before);

    Journal* journal() const { return m_journal; }
    SelfTestDialog* selfTestDialog() const { return m_selfTestDialog; }
    JournalWindow* journalWindow() const { return m_journalWindow; }
    HistoryWindow* historyWindow() const { return m_historyWindow; }
    bool selfTestRunning() const { return m_selfTestRunning; }

    // Enables the self-test when a board is bound and no test runs.
    void updateState();

    // Writes the image to the bound device at its report length and records the write.
    bool writeReport(const TReportImage& image);
    // The same, with the system's code of a failed write.
    bool writeReport(const TReportImage& image, quint32& error);

    // arrivalNs: when the reader got it, so latencies leave out the wait for the UI thread.
    void recordAcknowledgment(const Payload& payload, qint64 arrivalNs);
    void recordDevice(JournalEvent::Kind kind, const QString& deviceLine);
    void recordReadError(HidDevice* device, quint32 error);
    // The board is there but cannot be opened: why, and what to do, once per refusal.
    void recordAccessError(quint32 error, const QString& text);
    // The bound board is gone: a running self-test ends as unplugged.
    void boardLost();

signals:
    // A test started or finished: the window's command buttons follow.
    void selfTestRunningChanged();
    void writeFailed(HidDevice* device, quint32 error);

private:
    static qint64 monotonicUs();
    bool boardBound() const;
    SelfTestDialog* ensureSelfTestDialog();
    void showSelfTest();
    // A run chosen in the history, shown in the self-test dialog to save its report again.
    void openRecordedRun(const RunRecord& run);
    void showJournal();
    // The bound board's runs from the results store.
    void showHistory();
    bool selfTestWrite(const Payload& image, int& error);
    bool boardStillListed() const;
    bool writeImage(const Payload& image, quint32& error);
    void recordWrite(const Payload& image, bool ok, quint32 error, qint64 monotonicUs);
    // Keeps a finished self-test in the results store; a failure only shows in the status bar.
    void recordRun(const SelfTestResult& result);
    void showStoreError(const QString& error);

    TfmMain& m_window;
    Journal* m_journal = nullptr;
    BoundDevicePort* m_selfTestPort = nullptr;
    SelfTestDialog* m_selfTestDialog = nullptr;
    JournalWindow* m_journalWindow = nullptr;
    HistoryWindow* m_historyWindow = nullptr;
    // Recording and reading on a thread of their own: a slow store never holds the window.
    BackgroundStore* m_store = nullptr;
    quint64 m_historyRequest = 0; // the history's latest read (0: none); older answers dropped
    QString m_historyBoard;
    qint64 m_openedUs = 0;
    bool m_selfTestRunning = false;
};
