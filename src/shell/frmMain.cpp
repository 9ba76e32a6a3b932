// SPDX-License-Identifier: MIT
#include "frmMain.h"

#include "AckGrid.h"
#include "AppFonts.h"
#include "BackgroundStore.h"
#include "BoardBinding.h"
#include "BoundBoardSelfTest.h"
#include "CommandGrid.h"
#include "HidBackend.h"
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "HistoryWindow.h"
#include "JournalWindow.h"
#include "ReadmeWindow.h"
#include "ReportImage.h"
#include "RunHistoryBrowser.h"
#include "StationWindow.h"
#include "TCaptionLabel.h"
#include "TSpeedButton.h"
#include "TStatusBar.h"
#include "frmAbout.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int kClientWidth = 681;
constexpr int kClientHeight = 452;
const QColor kSilver(192, 192, 192);

void setBackground(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

TCaptionLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry,
                         const QString& caption) {
    auto* label = new TCaptionLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->SetCaption(caption);
    return label;
}

// A caption label grows to its caption, as the toolkit's auto-sized labels do: the fonts that
// stand in for the design's draw a little wider, and a caption is never cut.
void fitCaption(TCaptionLabel* label) {
    const int needed = label->fontMetrics()
                           .boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, label->Caption())
                           .width();
    if (needed > label->width())
        label->resize(needed, label->height());
}

QFrame* makePanel(QWidget* parent, const char* name, const QRect& geometry, const QColor& color) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(geometry);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    setBackground(panel, color);
    return panel;
}
} // namespace

TfmMain::TfmMain(std::unique_ptr<HidBackend> backend, QWidget* parent)
    : QMainWindow(parent)
    , FDocumentOpener([](const QString& fileName) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    }) {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Trellane"));
    setFont(AppFonts::Font(QStringLiteral("Tahoma"), 11));
    CreateControls();
    CreateHidController(std::move(backend));
    m_store = new BackgroundStore(this);
    m_selfTest = new BoundBoardSelfTest(
        *m_link, *m_store, [this] { return Payload(OutReport.Data); }, this);
    connect(m_selfTest, &BoundBoardSelfTest::recordFailed, this, [this](const QString& error) {
        sbMain->SetPanelText(1, QStringLiteral("Résultat non enregistré : ") + error);
    });
    connect(m_store, &BackgroundStore::recorded, m_selfTest,
            [selfTest = m_selfTest](quint64, bool ok, const QString& error) {
                if (!ok)
                    emit selfTest->recordFailed(error);
            });
    m_history = new RunHistoryBrowser(*m_store, this);
    connect(m_history, &RunHistoryBrowser::runOpened, this, [this](const RunRecord& run) {
        if (!OpenRecordedRun(run))
            m_history->window()->showMessage(RecordedRunBusyText());
    });
    CreateMenu();
    // Fixed border: the client area is exact and the menu bar's height is added above it.
    setFixedSize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
    move(0, 0);
    FormCreate();
}

TfmMain::~TfmMain() {
    // A run still being recorded is waited for; its answer is not.
    disconnect(m_store, nullptr, nullptr, nullptr);
    // Before the binding (a child made before them): a running self-test uses its port, the
    // journal window its journal; the station first, as it asks the dialog for its options.
    delete m_station;
    delete m_selfTest;
    delete m_history;
    delete m_journalWindow;
    delete m_store;
}

Journal* TfmMain::journal() const {
    return m_link->journal();
}

SelfTestDialog* TfmMain::selfTestDialog() const {
    return m_selfTest->dialog();
}

JournalWindow* TfmMain::journalWindow() const {
    return m_journalWindow;
}

StationWindow* TfmMain::stationWindow() const {
    return m_station;
}

HistoryWindow* TfmMain::historyWindow() const {
    return m_history->window();
}

void TfmMain::SetDocumentOpener(DocumentOpener opener) {
    FDocumentOpener = std::move(opener);
}

void TfmMain::CreateControls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setFixedSize(kClientWidth, kClientHeight);
    setBackground(ClientArea, kSilver);
    setCentralWidget(ClientArea);

    Label1 = makeLabel(ClientArea, "Label1", {10, 9, 138, 13},
                       QStringLiteral("Périphériques HID détectés :"));

    lbHidDevices = new QListWidget(ClientArea);
    lbHidDevices->setObjectName(QStringLiteral("lbHidDevices"));
    lbHidDevices->setGeometry(8, 24, 665, 41);
    lbHidDevices->setUniformItemSizes(true);
    lbHidDevices->setTextElideMode(Qt::ElideRight);

    Label2 = makeLabel(ClientArea, "Label2", {9, 72, 58, 13}, QStringLiteral("Commandes"));
    Label3 =
        makeLabel(ClientArea, "Label3", {409, 72, 87, 13}, QStringLiteral("Accusés réception"));
    for (TCaptionLabel* caption : {Label1, Label2, Label3})
        fitCaption(caption);

    pnlButtons = makePanel(ClientArea, "pnlButtons", {8, 88, 393, 265}, Qt::black);
    pnlLeds = makePanel(ClientArea, "pnlLeds", {408, 88, 265, 265}, QColor(0, 0, 64));

    lblOuts = makeLabel(ClientArea, "lblOuts", {8, 360, 393, 65}, QStringLiteral("-"));
    lblOuts->setAlignment(Qt::AlignCenter);
    lblOuts->setWordWrap(true);
    lblOuts->SetColor(Qt::black);
    lblOuts->SetFontColor(QColor(0, 255, 255));
    lblOuts->setFont(AppFonts::Font(QStringLiteral("Courier New"), 11));

    Button1 = new QPushButton(ClientArea);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(408, 359, 265, 35);

    lblDeviceState = makeLabel(ClientArea, "lblDeviceState", {408, 400, 265, 25},
                               QStringLiteral("Interface 256 voies non détectée"));
    lblDeviceState->setAlignment(Qt::AlignCenter);
    lblDeviceState->SetColor(QColor(128, 128, 128));

    sbMain = new TStatusBar({406, 50}, ClientArea);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setGeometry(0, 433, 681, 19);
}

void TfmMain::CreateMenu() {
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    auto makeAction = [this](const char* name, const QString& caption, void (TfmMain::*handler)()) {
        auto* action = new QAction(caption, ActionList1);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(caption);
        // An action without a handler shows disabled, as the toolkit does.
        if (handler)
            connect(action, &QAction::triggered, this, handler);
        else
            action->setEnabled(false);
        return action;
    };
    ActAppClose =
        makeAction("ActAppClose", QStringLiteral("Quitter"), &TfmMain::ActAppCloseExecute);
    ActAppReadme =
        makeAction("ActAppReadme", QStringLiteral("Lisez-moi"), &TfmMain::ActAppReadmeExecute);
    ActAppAbout =
        makeAction("ActAppAbout", QStringLiteral("A propos..."), &TfmMain::ActAppAboutExecute);
    ActAppHelpIndex = makeAction("ActAppHelpIndex", QStringLiteral("Index de l'aide"), nullptr);
    ActForceUSBEnum = makeAction("ActForceUSBEnum", QStringLiteral("Forcer énumération USB"),
                                 &TfmMain::ActForceUSBEnumExecute);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* fileMenu = MainMenu1->addMenu(QStringLiteral("Fichier"));
    fileMenu->addAction(ActAppClose);
    QMenu* helpMenu = MainMenu1->addMenu(QStringLiteral("Aide"));
    CreateToolsMenu(helpMenu);
    helpMenu->addAction(ActAppHelpIndex);
    helpMenu->addSeparator();
    helpMenu->addAction(ActAppReadme);
    helpMenu->addSeparator();
    helpMenu->addAction(ActAppAbout);
    setMenuBar(MainMenu1);

    Button1->setText(ActForceUSBEnum->text());
    Button1->setToolTip(ActForceUSBEnum->toolTip());
    connect(Button1, &QPushButton::clicked, ActForceUSBEnum, &QAction::trigger);
}

void TfmMain::CreateToolsMenu(QMenu* before) {
    auto makeAction = [this](const char* name, const QString& caption, const QKeySequence& keys,
                             void (TfmMain::*handler)()) {
        auto* action = new QAction(caption, ActionList1);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(caption);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
        // The shortcuts work with the menu closed.
        addAction(action);
        return action;
    };
    ActSelfTest = makeAction("ActSelfTest", QStringLiteral("Test automatique des voies..."),
                             QKeySequence(Qt::CTRL | Qt::Key_T), &TfmMain::ActSelfTestExecute);
    ActSelfTest->setEnabled(false);
    ActJournal = makeAction("ActJournal", QStringLiteral("Journal..."),
                            QKeySequence(Qt::CTRL | Qt::Key_J), &TfmMain::ActJournalExecute);
    ActHistory = makeAction("ActHistory", QStringLiteral("Historique..."),
                            QKeySequence(Qt::CTRL | Qt::Key_H), &TfmMain::ActHistoryExecute);
    auto* tools = new QMenu(QStringLiteral("Outils"), MainMenu1);
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->addAction(ActSelfTest);
    tools->addAction(ActJournal);
    tools->addAction(ActHistory);
    ActStation = makeAction("ActStation", QStringLiteral("Poste de test..."),
                            QKeySequence(Qt::CTRL | Qt::Key_P), &TfmMain::ActStationExecute);
    tools->addAction(ActStation);
    MainMenu1->insertMenu(before->menuAction(), tools);
}

void TfmMain::ActSelfTestExecute() {
    m_selfTest->show();
}

void TfmMain::ActJournalExecute() {
    if (!m_journalWindow)
        m_journalWindow = new JournalWindow(*m_link->journal(), m_link->openedUs(), this);
    m_journalWindow->show();
    m_journalWindow->raise();
    m_journalWindow->activateWindow();
}

// The bound board's runs from the results store.
void TfmMain::ActHistoryExecute() {
    m_history->show(m_link->identity().board);
}

// Every board present, tested together; the bound one through this window's binding.
void TfmMain::ActStationExecute() {
    if (!m_station) {
        m_station = new StationWindow(
            *HidCtl1->Backend(), *m_link, *m_store, [this] { return m_selfTest->options(); },
            [this] { return m_selfTest->note(); }, this);
        connect(m_station, &StationWindow::runOpened, this, [this](const RunRecord& run) {
            if (!OpenRecordedRun(run))
                m_station->showMessage(RecordedRunBusyText());
        });
        connect(m_station, &StationWindow::recordFailed, m_selfTest,
                &BoundBoardSelfTest::recordFailed);
    }
    m_station->show();
    m_station->raise();
    m_station->activateWindow();
}

// A run chosen in the history, shown in the self-test dialog to save its report again.
bool TfmMain::OpenRecordedRun(const RunRecord& run) {
    const ReportIdentity identity{run.toolName, run.toolVersion, run.board, run.note};
    return m_selfTest->showRecordedRun(run.result, identity);
}

QString TfmMain::RecordedRunBusyText() {
    return QStringLiteral(
        "Un autotest est en cours : ouvrez l'exécution enregistrée quand il sera terminé ou "
        "arrêté.");
}

void TfmMain::FormCreate() {
    InitPaths();
    ResetReports();
    CreateCommandButtons();
    CreateAckLeds();
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TfmMain::FormShow() {
    lblOuts->SetCaption(FormatOutputDump());
}

void TfmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

// The device is not checked in here: the controller releases it when the window goes.
void TfmMain::FormClose() {
    MyHidDev = nullptr;
    m_link->follow(nullptr);
}

void TfmMain::ResetReports() {
    InterfaceDetected = false;
    ClearReport(InReport);
    ClearReport(OutReport);
}

QString TfmMain::FormatOutputDump() const {
    return FormatReportDump(OutReport);
}

void TfmMain::InitPaths() {
    // The executable's real location, never the current folder.
    AppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    ReadmeFile = AppDir + QStringLiteral("a_lire.txt");
}

void TfmMain::OpenDocument(const QString& fileName) {
    bool opened = false;
    try {
        if (!QFileInfo(fileName).exists() || !FDocumentOpener)
            return; // no read-me installed: nothing to show
        opened = FDocumentOpener(fileName);
    } catch (...) {
    }
    // No program of the desktop took it (none for text, no desktop at all): the window shows
    // the text itself rather than nothing.
    if (!opened) {
        if (!m_readmeWindow)
            m_readmeWindow = new ReadmeWindow(this);
        m_readmeWindow->showFile(fileName);
    }
}

void TfmMain::ActAppCloseExecute() {
    close();
}

void TfmMain::ActAppReadmeExecute() {
    OpenDocument(ReadmeFile);
}

void TfmMain::ActAppAboutExecute() {
    // Owned by this window while it runs, freed as soon as its modal loop returns.
    std::unique_ptr<TfmAbout> about(new TfmAbout(this));
    about->exec();
}

void TfmMain::ActForceUSBEnumExecute() {
    Hid_Reset(false);
}

void TfmMain::CreateCommandButtons() {
    m_commandGrid = new CommandGrid(pnlButtons);
    connect(m_commandGrid, &CommandGrid::buttonToggled, this,
            [this](TSpeedButton* button) { CommandButtonClick(button); });
}

void TfmMain::CommandButtonClick(QObject* sender) {
    auto* button = qobject_cast<TSpeedButton*>(sender);
    if (!button)
        return;
    // The button has already flipped: Down holds the new state.
    WriteChannel(OutReport, button->Tag() & 0xFFFF, button->Down());
    SendOutputReport();
}

void TfmMain::SendOutputReport() {
    lblOuts->SetCaption(FormatOutputDump());
    if (!InterfaceDetected || !MyHidDev)
        return;
    // A failed write leaves the image and the buttons as the user set them, and says so; the
    // next click that gets through sends the whole image again.
    HidError error;
    m_link->write(OutReport.Data, error);
}

void TfmMain::CreateAckLeds() {
    m_ackGrid = new AckGrid(pnlLeds);
}

void TfmMain::HidCtl1DeviceData(HidDevice* HidDev, quint8, const quint8* data, quint16 size) {
    // Every device starts with this handler: only the bound one speaks for the board.
    if (!InterfaceDetected || !MyHidDev || HidDev != MyHidDev)
        return;
    // A short report carries fewer channels: copy what arrived and clear the rest, so the
    // image is exactly the last report, never a mix with an older one.
    InReport.Data = payloadOf({data, data ? std::size_t(size) : 0});
    m_link->acknowledge(InReport.Data, HidDev->DataTimeNs());
    UpdateAckLeds();
}

void TfmMain::UpdateAckLeds() {
    m_ackGrid->showReport(InReport);
}

#include "moc_frmMain.cpp"
