// SPDX-License-Identifier: MIT
#pragma once

#include "BoardProtocol.h"
#include "SelfTest.h"

#include <QObject>

#include <functional>

class BackgroundStore;
class BoardBinding;
class QWidget;
class SelfTestDialog;
struct ReportIdentity;
struct SelfTestResult;

// The self-test of the window's bound board: its dialog on the binding's port, the port lent
// while a test runs, and each finished run kept in the results store.
class BoundBoardSelfTest : public QObject {
    Q_OBJECT
public:
    // restoreImage: what the board shows again once the test ends (the window's buttons).
    BoundBoardSelfTest(BoardBinding& binding, BackgroundStore& store,
                       std::function<Payload()> restoreImage, QWidget* dialogParent);
    // The dialog goes first: a running test uses the binding's port.
    ~BoundBoardSelfTest() override;

    SelfTestDialog* dialog() const { return m_dialog; }
    void show();
    // Whether the dialog may start a test on the board.
    void setBoardReady(bool ready);
    // A recorded run shown again; false while a test runs.
    bool showRecordedRun(const SelfTestResult& result, const ReportIdentity& identity);
    // The dialog's test options and note, for tests run elsewhere (the station).
    SelfTestOptions options();
    QString note();
    // Whether the dialog's own test runs now.
    bool isRunning() const;

signals:
    // The run could not be kept; the text says why.
    void recordFailed(const QString& error);

private:
    SelfTestDialog* ensureDialog();
    void recordRun(const SelfTestResult& result);

    BoardBinding& m_binding;
    BackgroundStore& m_store;
    std::function<Payload()> m_restoreImage;
    QWidget* m_dialogParent;
    SelfTestDialog* m_dialog = nullptr;
};
