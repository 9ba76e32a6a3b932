// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceEntry.h"
#include "RunRecord.h"
#include "SelfTest.h"

#include <QDialog>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>

class BackgroundStore;
class BoardBinding;
class HidBackend;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class StationLane;
class StationStrip;
class StationVerdict;

// "Outils" > "Poste de test...": every board present, one row each, tested together or one
// by one. The board the main window holds is tested through its binding (the window's buttons
// wait meanwhile); every other board through a lane of its own, on its own thread. A board
// another program holds is shown and never written.
class StationWindow : public QDialog {
    Q_OBJECT
public:
    using OptionsProvider = std::function<SelfTestOptions()>;
    using NoteProvider = std::function<QString()>;

    enum Column {
        ColPort,
        ColSerial,
        ColState,
        ColVerdict,
        ColDate,
        ColFaults,
        ColStrip,
        ColNote,
        ColTest,
        ColumnCount
    };

    // backend and mainBinding: the main window's, which outlive this window. options: the
    // self-test dialog's; defaultNote: the dialog's note, for a row no code was scanned for.
    StationWindow(HidBackend& backend, BoardBinding& mainBinding, BackgroundStore& store,
                  OptionsProvider options, NoteProvider defaultNote, QWidget* parent = nullptr);
    // Running tests are stopped and not recorded.
    ~StationWindow() override;

    int rowCount() const { return int(m_rows.size()); }
    QString rowPath(int row) const;
    bool isTesting(int row) const;
    bool isUsable(int row) const;
    QTableWidget* table() const { return m_table; }
    StationVerdict* verdict(int row) const;
    StationStrip* strip(int row) const;
    QPushButton* testButton(int row) const;

    // Starts the row's test; false when its board is busy, absent or already under test.
    bool testRow(int row);
    // Every row that can be tested; returns how many started.
    int testAll();
    // Under the table, until the next change.
    void showMessage(const QString& message);

signals:
    // A row's last run, to be shown in the self-test dialog.
    void runOpened(const RunRecord& run);
    // A run could not be kept; the text says why.
    void recordFailed(const QString& error);

private:
    struct Row {
        DeviceEntry board;
        bool main = false;           // the main window's bound board
        StationLane* lane = nullptr; // every other board's
        QString pendingNote;         // scanned for the next run
        QString runNote;             // the note of the run on show
        bool testing = false;
        bool gone = false; // unplugged during its test
        QString endNote;   // why its last test here ended early, when the result cannot say
        std::optional<RunRecord> last;
        quint64 readRequest = 0;
    };

    void createControls();
    void refresh();
    void rebuildTable();
    void updateRow(int row);
    void updateProgress();
    void scanned();
    void startMainTest(Row& row);
    void finishRun(const QString& path, const SelfTestResult& result);
    void readLastRun(Row& row);
    void showStatus();
    int rowOf(const QString& path) const;
    QString mainPath() const;

    HidBackend& m_backend;
    BoardBinding& m_mainBinding;
    BackgroundStore& m_store;
    OptionsProvider m_options;
    NoteProvider m_defaultNote;
    QList<Row> m_rows;
    SelfTest* m_mainTest = nullptr;
    QString m_mainTestPath; // the board it was started on
    bool m_refreshQueued = false;
    QString m_skipped; // what the last "Tester tout" left out, and why

    QTableWidget* m_table = nullptr;
    QPushButton* m_testAll = nullptr;
    QLineEdit* m_scan = nullptr;
    QCheckBox* m_testOnScan = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_progressTimer = nullptr;
};
