// SPDX-License-Identifier: MIT
// Every text a user meets fits the rectangle it is drawn in: not a letter cut at the right, at
// the top or at the bottom. Run at 1x and at 1.5x (QT_SCALE_FACTOR), where fonts and widgets
// do not grow alike.
#include "AppStartup.h"
#include "DemoControl.h"
#include "FaultPanel.h"
#include "HistoryWindow.h"
#include "JournalTableModel.h"
#include "JournalWindow.h"
#include "SelfTestDialog.h"
#include "TCaptionLabel.h"
#include "WindowRig.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>

namespace {
// Why a widget's text does not fit, or nothing when it does.
QString clipped(const QLabel* label) {
    // The label's area without its frame and margins, the only part where text is drawn.
    const QRect room = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    const QString text = label->text();
    if (text.isEmpty())
        return {};
    // A wrapping label is measured at its real width with almost unlimited height, so excess text
    // shows as height, or as width when a single word is too long. Otherwise both dimensions are
    // left open and the text takes its natural size.
    const QRect needed =
        label->wordWrap()
            ? metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text)
            : metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text);
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return QStringLiteral("%1 « %2 » needs %3x%4 in %5x%6")
        .arg(label->objectName(), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// Rebuilds the space a line edit leaves for its placeholder by asking the style, as that space
// isn't available from the widget itself. Only the width is checked.
QString clippedPlaceholder(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    // A frameless edit has no border to subtract; with a frame, the width comes from the current
    // style.
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    // QLineEdit's own horizontal margin, and the clear button's room when it has one.
    const int inner = room.width() - 4 - (edit->isClearButtonEnabled() ? room.height() : 0);
    const int needed = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
    if (needed <= inner)
        return {};
    return QStringLiteral("%1's placeholder « %2 » needs %3 in %4")
        .arg(edit->objectName(), edit->placeholderText())
        .arg(needed)
        .arg(inner);
}

// Collects the faults of all the named labels instead of stopping at the first; an empty result
// means that they all fit. A label that can't be found is a fault as well, so a renamed one
// doesn't pass unnoticed.
QString clippedLabels(QWidget* top, const QStringList& names) {
    QStringList faults;
    for (const QString& name : names) {
        auto* label = top->findChild<QLabel*>(name);
        if (!label)
            faults << QStringLiteral("no label %1").arg(name);
        else if (const QString why = clipped(label); !why.isEmpty())
            faults << why;
    }
    return faults.join(QLatin1Char('\n'));
}

// A run in which every channel fails its own way: the longest lines the dialog can get.
SelfTestResult everyChannelFaulty() {
    SelfTestResult result;
    result.started = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
    result.finished = result.started.addSecs(95);
    result.timeoutMs = 10000;
    result.repeat = 10000;
    result.steps = 100000;
    result.settleMs = 9999.5;
    result.settleAuto = true;
    for (int n = 0; n < PayloadChannels; ++n) {
        ChannelResult& channel = result.channels[size_t(n)];
        channel.channel = n;
        // Cycles through three failures, so the 256 channels split into 86 coupled, 85 stuck high
        // and 85 without acknowledgement.
        channel.status = n % 3 == 0   ? ChannelStatus::Coupled
                         : n % 3 == 1 ? ChannelStatus::StuckHigh
                                      : ChannelStatus::NoAck;
        // The modulo keeps the partners within 0 to 255: channel 255 gets 0, 1 and 199. The three
        // offsets differ and none is a multiple of 256, so a channel never lists itself or repeats
        // a partner.
        if (channel.status == ChannelStatus::Coupled)
            channel.coupledWith = {(n + 1) % 256, (n + 2) % 256, (n + 200) % 256};
    }
    // Set by hand, and has to agree with the loop above, which leaves no channel passing.
    result.failed = 256;
    result.end = SelfTestResult::End::WriteFailed;
    result.writeError = HidError::fromSystem(110);
    result.latency = LatencyStats::fromSamples({9999.125, 9999.5, 9999.75});
    return result;
}
} // namespace

// Each test brings one window to its longest texts and measures the labels as laid out. The
// helpers above return a description of what is cut, or an empty string, so a failure message
// names the widget and both sizes.
class TestTextFits : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test builds a widget, so all of them are measured under the same
    // startup configuration.
    void initTestCase() { AppStartup::configure(); }

    // The window's fixed layout: its captions, and the state label in each of its states.
    void mainWindow() {
        WindowRig rig;
        rig.show();
        QString faults = clippedLabels(rig.window.get(), {"Label1", "Label2", "Label3"});
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        const QStringList states{QStringLiteral("Interface USB 256 voies non détectée"),
                                 QStringLiteral("Interface USB 256 voies inaccessible"),
                                 QStringLiteral("Interface USB 256 voies détectée")};
        auto* state = rig.window->lblDeviceState;
        for (const QString& caption : states) {
            // The caption is set directly, so all three states are measured without plugging or
            // unplugging a board.
            state->SetCaption(caption);
            QVERIFY2(clipped(state).isEmpty(), qPrintable(clipped(state)));
        }
    }

    // The demo's examples, its fault status after the most faults and after a refusal of a long
    // text, and the flood's line.
    void demo() {
        WindowRig rig;
        // The panel works on the rig's own simulator. Declared after the rig, it is destroyed
        // before it.
        DemoControl control(rig.sim);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        FaultPanel* panel = control.faults();
        for (QLineEdit* edit : {panel->edtStuckLow, panel->edtStuckHigh, panel->edtCouples})
            QVERIFY2(clippedPlaceholder(edit).isEmpty(), qPrintable(clippedPlaceholder(edit)));

        panel->edtStuckLow->setText(QStringLiteral("1,2,3"));
        panel->edtStuckHigh->setText(QStringLiteral("4"));
        panel->edtCouples->setText(QStringLiteral("5:6"));
        // The largest values the spin boxes accept give the longest numbers in the status line.
        panel->spnAckDelay->setValue(panel->spnAckDelay->maximum());
        panel->spnAckStages->setValue(panel->spnAckStages->maximum());
        panel->spnDropAcks->setValue(99);
        panel->chkNoEcho->setChecked(true);
        QTest::mouseClick(panel->btnApplyFaults, Qt::LeftButton);
        // Makes sure that the faults were accepted; otherwise the next line would measure some
        // other message.
        QVERIFY(panel->lblFaults->text().startsWith(QStringLiteral("Défauts appliqués")));
        QVERIFY2(clipped(panel->lblFaults).isEmpty(), qPrintable(clipped(panel->lblFaults)));

        // Three hundred letters aren't a list of channels, so applying them is refused and the
        // status line has to cope with long input.
        panel->edtStuckLow->setText(QString(300, QLatin1Char('x')));
        QTest::mouseClick(panel->btnApplyFaults, Qt::LeftButton);
        QVERIFY(panel->lblFaults->text().endsWith(QStringLiteral("Défauts inchangés.")));
        QVERIFY2(clipped(panel->lblFaults).isEmpty(), qPrintable(clipped(panel->lblFaults)));

        // Written straight into the label, with no flood run, so the counts are the same each
        // time.
        control.lblFlood->setText(
            QStringLiteral("Inondation : 2000 rapports envoyés, 1999 perdus"));
        QVERIFY2(clipped(control.lblFlood).isEmpty(), qPrintable(clipped(control.lblFlood)));
    }

    // The self-test dialog with the longest result it can show, which does not change its size.
    void selfTestDialog() {
        WindowRig rig;
        rig.sim->plug(SimulatedBackend::board());
        rig.show();
        // Opens the dialog by its shortcut, Ctrl+T, which needs the main window shown first.
        QTest::keyClick(rig.window.get(), Qt::Key_T, Qt::ControlModifier);
        SelfTestDialog* dialog = rig.window->selfTestDialog();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        auto* note = dialog->findChild<QLineEdit*>(QStringLiteral("edtNote"));
        QVERIFY2(clippedPlaceholder(note).isEmpty(), qPrintable(clippedPlaceholder(note)));
        QString faults = clippedLabels(dialog, {"lblNoteKept"});
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        // Taken before the long result is loaded, for the comparison that proves the dialog didn't
        // grow to make room.
        const QSize before = dialog->size();

        // A long path, serial number and note stretch the lines that identify the run, as the
        // faulty channels stretch the others.
        ReportIdentity identity;
        identity.board.path = QStringLiteral("/dev/hidraw255");
        identity.board.serialNumber = QString(40, QLatin1Char('S'));
        identity.note = QString(1000, QLatin1Char('n'));
        QVERIFY(dialog->showRecordedRun(everyChannelFaulty(), identity));
        // Lets pending layout requests run, so the labels are measured at their final size and not
        // at the one they had before the new texts.
        QCoreApplication::processEvents();
        faults = clippedLabels(dialog, {"lblStep", "lblRunNote", "lblSummary", "lblFaults",
                                        "lblLatency", "lblEnd", "lblMessage"});
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        QCOMPARE(dialog->size(), before);
        QVERIFY(!dialog->findChild<QProgressBar*>(QStringLiteral("pbProgress"))->isVisible());
    }

    // The journal's changed channels are on screen, not pushed off it by the 64 bytes.
    void journalColumns() {
        WindowRig rig;
        rig.show();
        rig.window->ActJournal->trigger();
        JournalWindow* journal = rig.window->journalWindow();
        QVERIFY(journal && QTest::qWaitForWindowExposed(journal));
        auto* view = journal->findChild<QTableView*>(QStringLiteral("tvJournal"));
        QHeaderView* header = view->horizontalHeader();
        const int changed = JournalTableModel::ChangedColumn;
        // The column's right edge in viewport coordinates, which already include any horizontal
        // scrolling. Beyond the viewport's width, the column would be partly hidden.
        const int right = header->sectionViewportPosition(changed) + header->sectionSize(changed);
        QVERIFY2(right <= view->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(right).arg(view->viewport()->width())));
        const QString title = view->model()->headerData(changed, Qt::Horizontal).toString();
        // Strictly less, so the title leaves at least one pixel of the section free.
        QVERIFY(header->fontMetrics().horizontalAdvance(title) < header->sectionSize(changed));
    }

    void historyWindow() {
        HistoryWindow history;
        // No runs are passed: the board line and the strip's legend have to fit with an empty
        // history too.
        history.showRuns(QStringLiteral("serial:VT-0042"), {});
        history.show();
        QVERIFY(QTest::qWaitForWindowExposed(&history));
        const QString faults = clippedLabels(&history, {"lblBoard", "lblStripLegend"});
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }
};

// Creates the QApplication before any test runs, so initTestCase() already finds it in place.
QTEST_MAIN(TestTextFits)
#include "tst_textfits.moc"
