// SPDX-License-Identifier: MIT
#include "RunHistoryBrowser.h"

#include "BackgroundStore.h"
#include "HistoryWindow.h"
#include "StoreConfig.h"

// Opens one reusable history window and fills it from the results store in two steps. show() works
// out the board key, puts the window in its reading state and asks for the runs; the answer comes
// later through runsRead, where the handler connected here passes it on. m_request ties the answer
// to its question, and m_board keeps the heading until then.
RunHistoryBrowser::RunHistoryBrowser(BackgroundStore& store, QWidget* windowParent)
    : QObject(windowParent)
    , m_store(store)
    , m_windowParent(windowParent) {
    setObjectName(QStringLiteral("RunHistoryBrowser"));
    connect(&m_store, &BackgroundStore::runsRead, this,
            [this](quint64 request, const QList<RunRecord>& runs, const QString& error) {
                // Asking for another board before the first answer arrives changes m_request, so
                // the late answer cannot fill the window under the wrong heading.
                if (request == m_request && m_window)
                    m_window->showRuns(m_board, runs, error);
            });
}

RunHistoryBrowser::~RunHistoryBrowser() {
    delete m_window;
}

void RunHistoryBrowser::show(const DeviceEntry& board) {
    if (!m_window) {
        m_window = new HistoryWindow(m_windowParent);
        connect(m_window, &HistoryWindow::runOpened, this, &RunHistoryBrowser::runOpened);
    }
    RunRecord bound;
    bound.board = board;
    const QString key = bound.board.path.isEmpty() ? QString() : bound.boardKey();
    m_board = key.isEmpty() ? QStringLiteral("toutes") : key;
    QString error;
    const StoreConfig config = StoreConfig::load(StoreConfig::defaultFile());
    if (const std::optional<StoreLocation> location = StoreLocation::parse(config.store, &error)) {
        m_window->showReading(m_board);
        // The newest runs: what a window can show at once.
        m_request = m_store.readRuns(*location, {key, {}, {}, 1000});
    } else {
        m_request = 0; // an answer still on its way is no longer wanted
        m_window->showRuns(m_board, {}, error);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

#include "moc_RunHistoryBrowser.cpp"
