#pragma once

#include <QMainWindow>

#include <functional>

class QAction;
class QListWidget;
class QMenuBar;
class QPushButton;
class QFrame;
class TCaptionLabel;
class TStatusBar;
class HidDevice;

// The program's one window. Its behaviour is grouped by the folder that owns it: the layout,
// menu and start-up here; the channel grids in channels/; the interface link in link/.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // Opens a document with the desktop's default application; replaceable for tests.
    using DocumentOpener = std::function<void(const QString& fileName)>;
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

    QAction* ActAppClose = nullptr;
    QAction* ActAppReadme = nullptr;
    QAction* ActAppAbout = nullptr;
    QAction* ActAppHelpIndex = nullptr;
    QAction* ActForceUSBEnum = nullptr;

    // The bound interface, borrowed from the controller; null when none is bound.
    HidDevice* MyHidDev = nullptr;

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

    // Report images (channels/ReportImage.cpp).
    void ResetReports();

    // Command grid (channels/CommandGrid.cpp).
    void CreateCommandButtons();
    void CommandButtonClick(QObject* sender);
    void SendOutputReport();

    // Acknowledgment grid (channels/AckGrid.cpp).
    void CreateAckLeds();
    void UpdateAckLeds();

public:
    void HidCtl1DeviceData(HidDevice* HidDev, quint8 ReportID, const quint8* Data, quint16 Size);

private:
    DocumentOpener FDocumentOpener;
    bool FShown = false;
};

// The main window, assigned before its create handler runs.
extern TfmMain* fmMain;

// The executable's folder with its trailing separator, and the read-me beside it.
extern QString AppDir;
extern QString ReadmeFile;
