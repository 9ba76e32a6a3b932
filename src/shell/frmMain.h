// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include "HidEvents.h"
#include "JournalEvent.h"
#include "ReportImage.h"

#include <functional>
#include <memory>

class QAction;
class QListWidget;
class QMenuBar;
class QPushButton;
class QFrame;
class AckGrid;
class CommandGrid;
class TCaptionLabel;
class TStatusBar;
class HidBackend;
class HidDevice;
class HidDeviceController;
class Journal;
class HistoryWindow;
class JournalWindow;
class QMenu;
class QTimer;
class ReadmeWindow;
class SelfTestDialog;
class BackgroundStore;
class BoardBinding;
class BoundBoardSelfTest;
class RunHistoryBrowser;
class StationWindow;
struct RunRecord;

// The program's one window: the layout, menu and start-up (frmMain.cpp), the choice of the
// bound interface (InterfaceLink.cpp), the channel grids it composes (channels/). What holding
// the board means (writes, journal, lock, the self-test's port) is the BoardBinding's.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    // The window drives its HID devices through the given backend: the system's in the tool,
    // a simulated one in tests and the demo.
    explicit TfmMain(std::unique_ptr<HidBackend> backend, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Opens a document with the desktop's default application, false when none could;
    // replaceable for tests.
    using DocumentOpener = std::function<bool(const QString& fileName)>;
    void SetDocumentOpener(DocumentOpener opener);

    QString FormatOutputDump() const;

    // Designed controls.
    QWidget* ClientArea = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QObject* ActionList1 = nullptr;
    TCaptionLabel* Label1 = nullptr;
    QListWidget* lbHidDevices = nullptr;
    TCaptionLabel* Label2 = nullptr;
    TCaptionLabel* Label3 = nullptr;
    QFrame* pnlButtons = nullptr;
    QFrame* pnlLeds = nullptr;
    TCaptionLabel* lblOuts = nullptr;
    QPushButton* Button1 = nullptr;
    TCaptionLabel* lblDeviceState = nullptr;
    TStatusBar* sbMain = nullptr;
    HidDeviceController* HidCtl1 = nullptr;

    QAction* ActAppClose = nullptr;
    QAction* ActAppReadme = nullptr;
    QAction* ActAppAbout = nullptr;
    QAction* ActAppHelpIndex = nullptr;
    QAction* ActForceUSBEnum = nullptr;
    QAction* ActSelfTest = nullptr;
    QAction* ActJournal = nullptr;
    QAction* ActHistory = nullptr;
    QAction* ActStation = nullptr;

    // Every write, acknowledgment, plug, unplug and error of the link, from the window's start.
    Journal* journal() const;
    SelfTestDialog* selfTestDialog() const;
    JournalWindow* journalWindow() const;
    HistoryWindow* historyWindow() const;
    // "Poste de test...", once opened; else null.
    StationWindow* stationWindow() const;
    // The read-me shown by the window itself, once no program could open it; else null.
    ReadmeWindow* readmeWindow() const { return m_readmeWindow; }

    // Rebuilds the device list and re-affirms the binding; with bPM, pending events run
    // first, so a scan the controller has queued happens here.
    void Hid_Reset(bool bPM);

    // The board: its IDs, and the marker in its product string (read only when the IDs match).
    bool IsTargetInterface(HidDevice* HidDev);

    // The bound interface, borrowed from the controller; null when none is bound.
    HidDevice* MyHidDev = nullptr;

    // The report images and the presence flag live as long as the window; reset at creation.
    TReportImage InReport;
    TReportImage OutReport;
    bool InterfaceDetected = false;

    // The bound board as a model of its own: the window's handlers forward to it.
    BoardBinding* binding() const { return m_link; }
    // The bound board's lock is ours: only then does the window write to it.
    bool holdsBoard() const;
    // The bound board opens (no board bound counts as accessible: nothing to refuse).
    bool boardAccessible() const;
    // Why the bound board cannot be used, with the remedy; empty when it can.
    QString accessProblem() const;

    // The executable's folder with its trailing separator, and the read-me beside it.
    QString AppDir;
    QString ReadmeFile;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void FormCreate();
    void FormShow();
    void FormClose();

    void InitPaths();
    void OpenDocument(const QString& fileName);

    void ActAppCloseExecute();
    void ActAppReadmeExecute();
    void ActAppAboutExecute();
    void ActForceUSBEnumExecute();
    void ActSelfTestExecute();
    void ActJournalExecute();
    void ActHistoryExecute();
    void ActStationExecute();
    // False while the dialog's own test runs.
    bool OpenRecordedRun(const RunRecord& run);
    static QString RecordedRunBusyText();
    void CreateToolsMenu(QMenu* before);

    void ResetReports();

    // The channel grids are components; these are the window's entry points to them.
    void CreateCommandButtons();
    void CommandButtonClick(QObject* sender);
    void SendOutputReport();
    void CreateAckLeds();
    void UpdateAckLeds();
    void HidCtl1DeviceData(HidDevice* HidDev, quint8 ReportID, const quint8* Data, quint16 Size);

    // Interface link (InterfaceLink.cpp).
    void CreateHidController(std::unique_ptr<HidBackend> backend);
    HidDataEvent DataHandler();
    static QString DeviceListLine(HidDevice* HidDev);
    bool HidCtl1Enumerate(HidDevice* HidDev, int Idx);
    void HidCtl1Arrival(HidDevice* HidDev);
    void HidCtl1DeviceChange(QObject* Sender);
    void HidCtl1DeviceUnplug(HidDevice* HidDev);
    void HidCtl1Removal(HidDevice* HidDev);
    void ReleaseUnpluggedInterface();
    void noteCheckedOut(HidDevice* HidDev);
    void checkOutFirstWithIds();
    void checkInDevicesLetGo();
    void UpdateDeviceState();
    void HidCtl1DeviceDataError(HidDevice* HidDev, HidError Error);
    void showHidError(HidDevice* HidDev, HidError Error);
    CommandGrid* m_commandGrid = nullptr;
    AckGrid* m_ackGrid = nullptr;
    // Devices this window checked out and has not checked in yet.
    QList<QPointer<HidDevice>> m_checkedOut;
    // The bound board: writes, journal, lock and the self-test's port.
    BoardBinding* m_link = nullptr;
    // Recording and reading on a thread of their own: a slow store never holds the window.
    BackgroundStore* m_store = nullptr;
    BoundBoardSelfTest* m_selfTest = nullptr;
    RunHistoryBrowser* m_history = nullptr;
    JournalWindow* m_journalWindow = nullptr;
    // Guarded: whoever closes the station for good may delete it.
    QPointer<StationWindow> m_station;

    DocumentOpener FDocumentOpener;
    ReadmeWindow* m_readmeWindow = nullptr;
    bool FShown = false;
};
