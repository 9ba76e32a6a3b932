// SPDX-License-Identifier: MIT
// The pictures of the read-me and the metainfo, made from the real windows over the simulated
// board: main-window.png (the demo's board bound, a few echoed commands lit), about.png, and
// after a failing self-test selftest-dialog.png, selftest-report.pdf, journal.png, and
// history.png (that board's earlier runs, a channel failing from one day on).
// Usage (under an X server, scripts/screenshots.sh): trellane-screenshots <folder>
#include "AppFonts.h"
#include "BackgroundStore.h"
#include "DemoControl.h"
#include "HistoryWindow.h"
#include "JournalWindow.h"
#include "ResultStore.h"
#include "ScrollText.h"
#include "SelfTestDialog.h"
#include "SimulatedBackend.h"
#include "TSpeedButton.h"
#include "frmAbout.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
bool fail(const char* what) {
    std::fprintf(stderr, "trellane-screenshots: %s\n", what);
    return false;
}

bool save(QWidget* widget, const QString& path) {
    return widget->grab().save(path) || fail(qPrintable(QStringLiteral("cannot write ") + path));
}

// The demo's set-up: the window, and the control window plugging the board.
bool mainWindow(const QString& folder) {
    auto backend = std::make_unique<SimulatedBackend>();
    SimulatedBackend* sim = backend.get();
    TfmMain window(std::move(backend));
    DemoControl control(sim);
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("the main window was not shown");
    if (!QTest::qWaitFor([&] { return window.InterfaceDetected; }))
        return fail("the demo's board was not bound");
    for (const int channel : {0,   5,   17,  34,  51,  68,  85, 102, 119, 136, 153,
                              170, 187, 204, 221, 238, 255, 15, 30,  45,  60})
        QTest::mouseClick(window.findChild<TSpeedButton*>(QStringLiteral("Btn_%1").arg(channel)),
                          Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window.InReport.Data == window.OutReport.Data; }))
        return fail("the board did not echo the commands");
    QTest::qWait(200); // the LEDs' last frame
    return save(&window, folder + QStringLiteral("/main-window.png"));
}

bool aboutBox(const QString& folder) {
    QWidget owner;
    TfmAbout dialog(&owner);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return fail("the About box was not shown");
    // The thanks line scrolled into view first.
    auto* scroll = dialog.findChild<ScrollText*>(QStringLiteral("JvScrollText1"));
    if (!scroll)
        return fail("no scrolling text in the About box");
    while (scroll->Offset() > 6)
        scroll->Tick();
    return save(&dialog, folder + QStringLiteral("/about.png"));
}

// The board's earlier runs, one a day: all passed until channel 17 stuck low one day, and 200
// stuck high a week later; the run just made on top.
bool history(TfmMain& window, const QString& folder) {
    ResultStore store(*StoreLocation::parse(QString()));
    const auto latest = store.runs({{}, {}, {}, 1});
    if (!latest || latest->isEmpty())
        return fail("the self-test was not recorded");
    const RunRecord& now = latest->first();
    for (int day = 40; day >= 1; --day) {
        RunRecord run = now;
        SelfTestResult& result = run.result;
        result.started = now.result.started.addDays(-day);
        result.finished = result.started.addSecs(3);
        result.passed = 0;
        for (ChannelResult& channel : result.channels) {
            channel.coupledWith.clear();
            channel.status = (channel.channel == 17 && day <= 15)   ? ChannelStatus::StuckLow
                             : (channel.channel == 200 && day <= 8) ? ChannelStatus::StuckHigh
                                                                    : ChannelStatus::Ok;
            result.passed += channel.status == ChannelStatus::Ok;
        }
        result.failed = PayloadChannels - result.passed;
        run.note = day > 20 ? QStringLiteral("lot 2611") : QStringLiteral("lot 2612");
        if (!store.record(run))
            return fail(qPrintable(store.errorString()));
    }
    window.ActHistory->trigger();
    HistoryWindow* history = window.historyWindow();
    auto* table = history->findChild<QTableWidget*>(QStringLiteral("tblRuns"));
    if (!table || !QTest::qWaitFor([table] { return table->rowCount() > 1; }))
        return fail("the history was not read");
    history->resize(820, 460);
    QTest::qWait(300); // a picture, not a check: the resized table laid out and painted
    return save(history, folder + QStringLiteral("/history.png"));
}

// A board with stuck channels 17 and 200, and 40 following 41's command.
bool selfTestAndJournal(const QString& folder) {
    auto backend = std::make_unique<SimulatedBackend>();
    SimulatedBackend* sim = backend.get();
    TfmMain window(std::move(backend));
    sim->plug(SimulatedBackend::board());
    BoardFaults faults;
    faults.stuckLow = {17};
    faults.stuckHigh = {200};
    faults.couples = {{41, 40}};
    sim->setBoardFaults(QStringLiteral("sim:board"), faults);
    window.show();
    if (!QTest::qWaitFor([&] { return window.ActSelfTest->isEnabled(); }))
        return fail("the board was not bound");
    window.ActSelfTest->trigger();
    SelfTestDialog* dialog = window.selfTestDialog();
    auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("spnTimeout"));
    auto* start = dialog->findChild<QPushButton*>(QStringLiteral("btnStart"));
    if (!timeout || !start)
        return fail("the self-test dialog has no timeout or start button");
    timeout->setValue(1000); // wrong answers settle: a long timeout costs nothing
    if (auto* note = dialog->findChild<QLineEdit*>(QStringLiteral("edtNote")))
        note->setText(QStringLiteral("lot 2612"));
    QSignalSpy recorded(window.findChild<BackgroundStore*>(), &BackgroundStore::recorded);
    QTest::mouseClick(start, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !dialog->isRunning(); }, 120'000))
        return fail("the self-test did not end");
    if (!QTest::qWaitFor([&] { return !recorded.isEmpty(); }, 10'000))
        return fail("the self-test was not recorded");
    QTest::qWait(200); // a picture, not a check: the dialog's last paints
    if (!save(dialog, folder + QStringLiteral("/selftest-dialog.png")))
        return false;
    QString error;
    if (!dialog->saveReport(folder + QStringLiteral("/selftest-report.pdf"), &error))
        return fail(qPrintable(error));
    window.ActJournal->trigger();
    JournalWindow* journal = window.journalWindow();
    journal->resize(1100, 420);
    QTest::qWait(300); // a picture, not a check: the rows follow in batches, then paint
    if (!save(journal, folder + QStringLiteral("/journal.png")))
        return false;
    return history(window, folder);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppFonts::Register();
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: trellane-screenshots <folder>\n");
        return 2;
    }
    const QString folder = args.at(1);
    // The pictures' self-tests are recorded in a store of their own, not the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const bool ok = mainWindow(folder) && aboutBox(folder) && selfTestAndJournal(folder);
    return ok ? 0 : 1;
}
