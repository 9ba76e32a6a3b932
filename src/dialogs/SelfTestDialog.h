// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "SelfTest.h"
#include "SelfTestReport.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class ResultGrid;
class SelfTestPort;
class VerdictBanner;

// Runs the channel self-test on a port and shows it: progress, a 16 x 16 result grid, the
// verdict and the latency. The dialog only shows what the engine publishes.
class SelfTestDialog : public QDialog {
    Q_OBJECT
public:
    // Where to save, and which format was picked (the filter's text). Replaceable for tests.
    using FileChooser = std::function<QString(QString* selectedFilter)>;
    using ImageProvider = std::function<Payload()>;
    using IdentityProvider = std::function<ReportIdentity()>;

    SelfTestDialog(SelfTestPort& port, QWidget* parent = nullptr);
    ~SelfTestDialog() override;

    // The image the board gets back when the test ends: the window's own.
    void setRestoreImage(ImageProvider provider);
    void setIdentity(IdentityProvider provider);
    void setFileChooser(FileChooser chooser);

    // Whether the board is there to be tested; "Lancer" waits for it.
    void setBoardReady(bool ready);
    bool isRunning() const { return m_running; }
    const std::optional<SelfTestResult>& lastResult() const { return m_result; }
    // The user's free text for the results store: a lot or work-order number. The field keeps
    // it for the next run, as consecutive boards of one lot share it.
    QString note() const;
    // The test as the dialog's fields set it; a station runs every board's with these.
    SelfTestOptions options() const;
    // The note of the run on show, as it was when the run started (or as it was recorded).
    QString runNote() const;
    // Shows a run kept in the results store as if it had just ended, so its report can be saved
    // again with the board it was run on; false while a test runs. It is not recorded again.
    bool showRecordedRun(const SelfTestResult& result, const ReportIdentity& identity);
    // Writes the last result in the format the file name's extension says.
    bool saveReport(const QString& fileName, QString* error) const;
    // The board and tool of the run on show, as they were when it started (or as recorded).
    ReportIdentity runIdentity() const;
    // Stops a running test for a reason the dialog shows beside its result.
    void stopTestBecause(const QString& reason);

    static QString fileFilters();

signals:
    void testStarted();
    void testFinished(const SelfTestResult& result);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void createControls();
    void startTest();
    void stopTest();
    void showProgress(int stepsDone, int stepsTotal, SelfTestPattern pattern, int indexInPattern);
    void showResult(const SelfTestResult& result);
    void displayResult(const SelfTestResult& result);
    void chooseAndSave();
    void updateButtons();
    void showFaults();
    void showRunNote(const QString& note);

    SelfTestPort& m_port;
    ImageProvider m_restoreImage;
    IdentityProvider m_identity;
    FileChooser m_chooser;
    SelfTest* m_test = nullptr; // owned through its parent, this dialog
    bool m_running = false;
    bool m_boardReady = false;
    std::optional<SelfTestResult> m_result;
    // The board and tool of a run reopened from the store; empty for the dialog's own runs.
    std::optional<ReportIdentity> m_recordedIdentity;
    // The note, board and tool taken when the dialog's own run started.
    QString m_runNote;
    ReportIdentity m_runBoard;

    QSpinBox* m_timeout = nullptr;
    QSpinBox* m_repeat = nullptr;
    QSpinBox* m_settle = nullptr;
    QComboBox* m_sequence = nullptr;
    QLineEdit* m_note = nullptr;
    QList<QPair<SelfTestPattern, QCheckBox*>> m_patterns;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_step = nullptr;
    ResultGrid* m_grid = nullptr;
    VerdictBanner* m_banner = nullptr;
    QLabel* m_runNoteLabel = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_faults = nullptr;
    QLabel* m_latency = nullptr;
    QLabel* m_end = nullptr;
    QLabel* m_message = nullptr;
};
