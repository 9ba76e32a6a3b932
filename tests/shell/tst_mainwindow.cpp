// SPDX-License-Identifier: MIT
#include "AppFonts.h"
#include "ReadmeWindow.h"
#include "ReportImage.h"
#include "SimulatedBackend.h"
#include "TCaptionLabel.h"
#include "TSpeedButton.h"
#include "TStatusBar.h"
#include "frmAbout.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Drives a real main window through Qt Test, with a simulated board in place of the hardware.
// Around each test function, and each row of a data-driven one, init() builds and shows a new
// window and cleanup() destroys it, so latched buttons and open dialogs don't carry over. The
// window hands documents to a callback that records the paths in a list shared by the read-me
// tests, and no outside program starts. Tests act through clicks and menu actions, then compare
// widgets, the output report and the recorded paths.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first init(), so the fonts are registered when the first window
    // measures its texts; the layout and pixel size checks depend on those metrics.
    void initTestCase() { AppFonts::Register(); }
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void fixedClientArea();
    void captionsAndMenu();
    void dumpAfterStartup();
    void buttonsLatchThroughClicks();
    void gridGeometry();
    void readmeFromExecutableFolder();
    void readmeOpenRules_data();
    void readmeOpenRules();
    void readmeShownWhenNoProgramOpensIt();
    void quitClosesWindow();
    void aboutBoxIsFreshEachTime();

private:
    // Searches the whole window by object name and returns null for a channel without a button, so
    // callers stay within 0 to 255.
    TSpeedButton* button(int n) const {
        return window->findChild<TSpeedButton*>(QStringLiteral("Btn_%1").arg(n));
    }
    std::unique_ptr<TfmMain> window;
    // Paths handed to the document opener, in call order. An empty list means that the window
    // didn't try to open anything.
    QStringList opened;
};

// The board is plugged in before the window takes ownership of the backend, so the window finds it
// present from its construction on.
std::unique_ptr<TfmMain> newWindow() {
    auto backend = std::make_unique<SimulatedBackend>();
    backend->plug(SimulatedBackend::board());
    return std::make_unique<TfmMain>(std::move(backend));
}

void TestMainWindow::init() {
    window = newWindow();
    opened.clear();
    // Returning true tells the window that the document was opened. The test for the read-me's own
    // window installs an opener that returns false instead.
    window->SetDocumentOpener([this](const QString& f) {
        opened << f;
        return true;
    });
    window->show();
    // Clicks and visibility checks need a window that is really on screen. A failure here makes Qt
    // Test skip the test function that would follow.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMainWindow::cleanup() {
    window.reset();
}

void TestMainWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // The captions' widths are the design's or, where the font draws wider, their text's.
    QTest::newRow("Label1") << "Label1" << QRect(10, 9, 138, 13);
    QTest::newRow("lbHidDevices") << "lbHidDevices" << QRect(8, 24, 665, 41);
    QTest::newRow("Label2") << "Label2" << QRect(9, 72, 58, 13);
    QTest::newRow("Label3") << "Label3" << QRect(409, 72, 87, 13);
    QTest::newRow("pnlButtons") << "pnlButtons" << QRect(8, 88, 393, 265);
    QTest::newRow("pnlLeds") << "pnlLeds" << QRect(408, 88, 265, 265);
    QTest::newRow("lblOuts") << "lblOuts" << QRect(8, 360, 393, 65);
    QTest::newRow("Button1") << "Button1" << QRect(408, 359, 265, 35);
    QTest::newRow("lblDeviceState") << "lblDeviceState" << QRect(408, 400, 265, 25);
    // The bar closes the client area exactly: 433 + 19 = 452, the height that fixedClientArea()
    // expects.
    QTest::newRow("sbMain") << "sbMain" << QRect(0, 433, 681, 19);
}

// Positions count from the client area: the part of the window below the menu bar.
void TestMainWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    auto* control = window->findChild<QWidget*>(name);
    QVERIFY(control);
    // mapTo() adds up the offsets of the parents in between, so a nested control is compared in
    // the same coordinates as a direct child. ClientArea must be an ancestor of the control.
    const QPoint topLeft = control->mapTo(window->ClientArea, QPoint(0, 0));
    QRect expected = geometry;
    // The match is case sensitive: it takes Label1, Label2 and Label3 but not lblOuts,
    // lblDeviceState or lbHidDevices, whose size must be exact.
    if (name.startsWith(QLatin1String("Label"))) {
        const auto* label = static_cast<QLabel*>(control);
        const int text =
            label->fontMetrics().boundingRect(QRect(0, 0, 4096, 4096), 0, label->text()).width();
        expected.setWidth(std::max(geometry.width(), text));
        // QRect::right() is x + width - 1, so Label2, which starts at 9, may grow to 400 pixels: 9
        // + 400 - 1 = 408.
        QVERIFY(expected.right() < 409 || name == QLatin1String("Label3")); // clear of Label3
    }
    QCOMPARE(QRect(topLeft, control->size()), expected);
    QVERIFY(control->isVisible());
}

void TestMainWindow::fixedClientArea() {
    QCOMPARE(window->ClientArea->size(), QSize(681, 452));
    QCOMPARE(window->ClientArea->y(), window->MainMenu1->height());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->height(), 452 + window->MainMenu1->height());
    QCOMPARE(window->pos(), QPoint(0, 0));
    QCOMPARE(window->windowTitle(), QStringLiteral("Trellane"));
    // Panel 1 runs to the right edge.
    QCOMPARE(window->sbMain->PanelRect(0).left(), 0);
    QCOMPARE(window->sbMain->PanelRect(1).left(), 406);
    // right() is the last column inside the panel, here 678. Columns 679 and 680 of the 681 remain
    // beyond it.
    QCOMPARE(window->sbMain->PanelRect(1).right() + 3, 681);
}

void TestMainWindow::captionsAndMenu() {
    QCOMPARE(window->Label1->Caption(), QStringLiteral("Périphériques HID détectés :"));
    QCOMPARE(window->Button1->text(), QStringLiteral("Forcer énumération USB"));
    QStringList menu;
    // Flattens the menu bar into one list, with two spaces before an item and a bare dash for a
    // separator, so a single comparison covers titles, order and grouping.
    for (QAction* top : window->MainMenu1->actions()) {
        menu << top->text();
        for (QAction* item : top->menu()->actions())
            menu << (item->isSeparator() ? QStringLiteral("-") : "  " + item->text());
    }
    QCOMPARE(menu, QStringList({"Fichier", "  Quitter", "Outils", "  Test automatique des voies...",
                                "  Journal...", "  Historique...", "  Poste de test...", "Aide",
                                "  Index de l'aide", "-", "  Lisez-moi", "-", "  A propos..."}));
    // Without a tooltip of its own, a QAction derives one from its text with the dots of an
    // ellipsis removed. An action ending in "..." therefore passes only if its tooltip was set
    // explicitly.
    for (QAction* a : window->ActionList1->findChildren<QAction*>())
        QCOMPARE(a->toolTip(), a->text());
    QVERIFY(!window->ActAppHelpIndex->isEnabled());
    QVERIFY(window->ActAppReadme->isEnabled());
}

void TestMainWindow::dumpAfterStartup() {
    // Each byte brings its own trailing space, the last of a row included. Four rows of 16 make up
    // the 64 bytes of the report.
    const QString zeros = QString("00 ").repeated(16);
    QCOMPARE(window->lblOuts->Caption(), QStringList(4, zeros).join(QLatin1Char('\r')));
    // The label itself breaks the lines the caption separates with carriage returns.
    QCOMPARE(window->lblOuts->text(), QStringList(4, zeros).join(QLatin1Char('\n')));
}

void TestMainWindow::buttonsLatchThroughClicks() {
    // Channel n is bit n % 8 of byte n / 8: 17 gives byte 2, bit 1, hence 0x02.
    QTest::mouseClick(button(17), Qt::LeftButton);
    QVERIFY(button(17)->Down());
    QCOMPARE(int(window->OutReport.Data[2]), 0x02);

    // Channels 8 and 255 land in byte 1, bit 0 (0x01) and byte 31, bit 7 (0x80). Pressing them
    // must leave 17 down, as the buttons latch independently.
    QTest::mouseClick(button(8), Qt::LeftButton);
    QTest::mouseClick(button(255), Qt::LeftButton);
    QVERIFY(button(17)->Down() && button(8)->Down() && button(255)->Down());
    QCOMPARE(int(window->OutReport.Data[1]), 0x01);
    QCOMPARE(int(window->OutReport.Data[31]), 0x80);
    QVERIFY(window->lblOuts->Caption().startsWith("00 01 02 "));

    // A second click releases the button and clears its bit alone; channel 8 must keep its 0x01.
    QTest::mouseClick(button(17), Qt::LeftButton);
    QVERIFY(!button(17)->Down());
    QVERIFY(button(8)->Down());
    QCOMPARE(int(window->OutReport.Data[2]), 0x00);
    QVERIFY(window->lblOuts->Caption().startsWith("00 01 00 "));
    // 256 channels fill bytes 0 to 31, so the upper half of the report must stay zero whatever is
    // pressed.
    for (int i = 32; i < 64; ++i)
        QCOMPARE(int(window->OutReport.Data[i]), 0);
}

void TestMainWindow::gridGeometry() {
    const auto buttons = window->pnlButtons->findChildren<TSpeedButton*>();
    QCOMPARE(buttons.size(), 256);
    for (int n = 0; n < 256; ++n) {
        TSpeedButton* b = buttons[n]; // creation order is channel order
        QCOMPARE(b->objectName(), QStringLiteral("Btn_%1").arg(n));
        QCOMPARE(b->text(), QString::number(n));
        const QRect inPanel(b->mapTo(window->pnlButtons, QPoint(0, 0)), b->size());
        // Sixteen buttons to a row, inset by 4 pixels. Channel 100 is column 4, row 6: x = 4 * 24
        // + 4 = 100 and y = 6 * 16 + 4 = 100.
        QCOMPARE(inPanel, QRect(n % 16 * 24 + 4, n / 16 * 16 + 4, 24, 16));
        QCOMPARE(b->font().pixelSize(), 9);
    }
    // The tag is byte * 256 + bit, the channel's place in the report.
    const std::pair<int, int> tags[] = {{0, 0},    {7, 7},      {8, 256},
                                        {17, 513}, {100, 3076}, {255, 7943}};
    // Channel 100 is byte 12, bit 4: 12 * 256 + 4 = 3076.
    for (const auto& [channel, tag] : tags)
        QCOMPARE(buttons[channel]->Tag(), tag);
    // bottomRight() is the last pixel inside the button, so one is added to get the edge: 364 + 24
    // = 388 and 244 + 16 = 260.
    const QPoint lastEnd =
        buttons.last()->mapTo(window->pnlButtons, buttons.last()->rect().bottomRight());
    QCOMPARE(lastEnd + QPoint(1, 1), QPoint(388, 260));
}

// A read-me of the same name waits in the current folder, so a path resolved against that folder
// would show up in the list.
void TestMainWindow::readmeFromExecutableFolder() {
    QTemporaryDir elsewhere;
    QFile decoy(elsewhere.filePath("a_lire.txt"));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    // The window is rebuilt after the folder change, so a path worked out during construction is
    // tested too. The new window needs its own recording opener, but needn't be shown for its
    // action to trigger.
    window = newWindow();
    window->SetDocumentOpener([this](const QString& f) {
        opened << f;
        return true;
    });
    window->ActAppReadme->trigger();
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave later
    // tests in a folder that is about to be deleted.
    QDir::setCurrent(previous);
    QCOMPARE(opened, QStringList(QCoreApplication::applicationDirPath() + "/a_lire.txt"));
}

void TestMainWindow::readmeOpenRules_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("link to file") << "link" << true;
    QTest::newRow("dangling link") << "dangling" << false;
}

void TestMainWindow::readmeOpenRules() {
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt");
    const QString readme = dir.filePath("a_lire.txt");
    // The file is closed at the end of this block, before it is renamed. For "dangling" no target
    // is ever created, so the link points at nothing.
    if (kind == "file" || kind == "link") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (kind == "file")
        QVERIFY(QFile::rename(target, readme));
    if (kind == "link" || kind == "dangling") {
        QVERIFY(QFile::link(target, readme));
        if (!QFileInfo(readme).isSymbolicLink())
            QSKIP("Links here are shortcut files: under a .txt name, a plain file");
    }
    window->ReadmeFile = readme;
    // Counted around the trigger so that a message box or read-me window left behind would fail
    // the row, the refused ones included.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    window->ActAppReadme->trigger();
    // A link is handed over under its own path, not that of its target.
    QCOMPARE(opened, opens ? QStringList(readme) : QStringList());
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

void TestMainWindow::quitClosesWindow() {
    window->ActAppClose->trigger();
    // The test still owns the window: quitting has to hide it without deleting it, or this call
    // would read a destroyed object.
    QVERIFY(!window->isVisible());
}

void TestMainWindow::aboutBoxIsFreshEachTime() {
    QList<TfmAbout*> seen;
    for (int i = 0; i < 3; ++i) {
        // Turns null by itself when the dialog is destroyed, which is how the check after the loop
        // sees that it was freed.
        QPointer<TfmAbout> shown;
        QObject* parent = nullptr;
        // Closes whatever modal dialog comes up and checks it afterwards: a failed check in
        // here would leave the dialog's loop running until the test's timeout.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The dialog may not be up yet at this tick; the timer tries again 10 ms later.
            if (!modal)
                return;
            shown = qobject_cast<TfmAbout*>(modal);
            // Read while the dialog still exists; after trigger() returns there is nothing left to
            // ask.
            parent = modal->parent();
            if (shown)
                seen << shown.data();
            modal->accept();
        });
        closer.start();
        // Blocks in the dialog's modal loop until the timer's callback accepts it, so the timer
        // has to be running beforehand.
        window->ActAppAbout->trigger();
        closer.stop();
        // Exactly one dialog per round. The list is only counted: its pointers are dangling by
        // now, and a later dialog may reuse an earlier address.
        QCOMPARE(seen.size(), i + 1);
        QCOMPARE(parent, window.get());
        QVERIFY(shown.isNull()); // freed when its modal loop returned
        QVERIFY(window->findChildren<TfmAbout*>().isEmpty());
    }
}

QTEST_MAIN(TestMainWindow)
// No program of the desktop opens the read-me (none for text, or no desktop): "Lisez-moi" shows
// its text in a window of its own, as plain text, rather than doing nothing.
void TestMainWindow::readmeShownWhenNoProgramOpensIt() {
    QTemporaryDir dir;
    const QString readme = dir.filePath("a_lire.txt");
    QFile file(readme);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The tags must come back literally, which rich text would not do, and the accented letter
    // checks that the file is read as UTF-8.
    const QString text = QStringLiteral("Trellane\n<b>pas du HTML</b> é\n");
    file.write(text.toUtf8());
    // Closing flushes the text to disk before the window reads it.
    file.close();
    window->ReadmeFile = readme;
    window->SetDocumentOpener([this](const QString& f) {
        opened << f;
        // The path is still recorded, which proves that the opener was asked first and the
        // window's own display came second.
        return false;
    });
    QVERIFY(!window->readmeWindow());
    window->ActAppReadme->trigger();
    QCOMPARE(opened, QStringList(readme));
    ReadmeWindow* shown = window->readmeWindow();
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->windowTitle(), QStringLiteral("Lisez-moi"));
    QCOMPARE(shown->text(), text);
    QVERIFY(shown->findChild<QPlainTextEdit*>()->isReadOnly());
}

#include "tst_mainwindow.moc"
