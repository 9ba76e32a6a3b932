// SPDX-License-Identifier: MIT
#include "AppIcon.h"
#include "GradientPanel.h"
#include "ScrollText.h"
#include "frmAbout.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Checks the about dialog as it is built, as it is painted and as it behaves while running
// modally. Apart from initTestCase, the cases build a TfmAbout on a throwaway owner widget and
// reach its children by object name through Control, so those names are part of what is tested.
// The layout and closing cases run once per row of their _data slot. The painting case compares
// pixels with GradientAt through Near. The application's window icon is shared by the whole
// process, so the case that sets it clears it again at once.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogIsFixedAndCentredOnScreen();
    void controlsSitWhereDesigned_data();
    void controlsSitWhereDesigned();
    void showsTheBuiltInVersionStrings();
    void absentVersionStringsLeaveEmptyCaptions();
    void showsTheApplicationIcon();
    void eachOpeningIsFreshAndLeavesNoScrolling_data();
    void eachOpeningIsFreshAndLeavesNoScrolling();
    void gradientShowsThroughTheLabels();
};

namespace {

// Looks the child up at any depth by object name and type. A missing name or a child of another
// type ends the whole run through qFatal, so callers can use the result without a null check.
template <typename T = QWidget> T* Control(const QWidget& dialog, const char* name) {
    auto* control = dialog.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr)
        qFatal("no control %s", name);
    return control;
}

QString Caption(const QWidget& dialog, const char* name) {
    return Control<QLabel>(dialog, name)->text();
}

// The gradient's colour on row y of the 193-pixel-high client area.
QColor GradientAt(int y) {
    // Green falls linearly from 255 on row 0 to 0 on row 192; on row 96 it is 127.5, which qRound
    // makes 128. Dividing by 192 rather than 193 is what makes the last row pure blue.
    return QColor(0, qRound(255.0 * (192 - y) / 192), 255);
}

// Each channel may differ by up to the tolerance, inclusive, which absorbs rounding in the painted
// gradient. Alpha is not compared.
bool Near(const QColor& a, const QColor& b, int tolerance = 3) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

enum class CloseBy { OkClick, EnterKey, EscapeKey, CloseBox };

} // namespace

void TestAbout::initTestCase() {
    // When initTestCase fails, Qt Test skips the other cases, so a resource that was not linked in
    // shows up here and not as a confusing icon mismatch later.
    QVERIFY(QFile::exists(QStringLiteral(":/icons/hicolor/32x32/apps/trellane.png")));
}

void TestAbout::dialogIsFixedAndCentredOnScreen() {
    QWidget owner;
    // A small owner in the screen's corner makes centring on the owner tell apart from centring on
    // the screen.
    owner.setGeometry(0, 0, 100, 100);
    TfmAbout dialog(&owner);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("A propos..."));
    QCOMPARE(dialog.size(), QSize(305, 193));
    // Equal minimum and maximum sizes are what stop the user from resizing the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(
        !(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(dialog.font().family(), QStringLiteral("Arial"));
    QCOMPARE(dialog.font().pixelSize(), 11);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Placed before the window manager's frame is known: centred to within the frame's size.
    const QPoint offCentre =
        dialog.geometry().center() - dialog.screen()->availableGeometry().center();
    // The frame's total thickness is the allowed error: a frame adding 2 by 30 pixels allows 2
    // across and 30 down. With no frame at all, the centres must match exactly.
    const QSize frame = dialog.frameGeometry().size() - dialog.size();
    QVERIFY2(qAbs(offCentre.x()) <= frame.width() && qAbs(offCentre.y()) <= frame.height(),
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestAbout::controlsSitWhereDesigned_data() {
    QTest::addColumn<QRect>("geometry");
    // The row name doubles as the object name that the test looks up, so renaming a row changes
    // which control is checked.
    QTest::newRow("VrGradient1") << QRect(0, 0, 305, 193);
    QTest::newRow("ProgramIcon") << QRect(16, 16, 32, 32);
    QTest::newRow("RTFLabel1") << QRect(84, 8, 205, 33);
    QTest::newRow("Label2") << QRect(84, 40, 205, 14);
    QTest::newRow("Bevel2") << QRect(16, 56, 273, 9);
    QTest::newRow("Image1") << QRect(16, 72, 12, 12);
    QTest::newRow("Image2") << QRect(16, 88, 12, 12);
    QTest::newRow("Image3") << QRect(16, 104, 12, 12);
    QTest::newRow("Version") << QRect(32, 72, 43, 14);
    QTest::newRow("Copyright") << QRect(32, 88, 52, 14);
    QTest::newRow("Comments") << QRect(32, 104, 74, 14);
    QTest::newRow("Bevel1") << QRect(8, 136, 289, 9);
    QTest::newRow("lblThanks") << QRect(8, 144, 74, 14);
    QTest::newRow("JvScrollText1") << QRect(8, 160, 200, 25);
    QTest::newRow("btnOK") << QRect(216, 160, 81, 25);
}

void TestAbout::controlsSitWhereDesigned() {
    QFETCH(QRect, geometry);
    QWidget owner;
    TfmAbout dialog(&owner);
    auto* control = Control(dialog, QTest::currentDataTag());
    auto* label = qobject_cast<QLabel*>(control);
    // Anything that is not a plain-text QLabel must match its rectangle exactly; only plain
    // captions may be wider than designed.
    if (label == nullptr || label->textFormat() != Qt::PlainText) {
        QCOMPARE(control->geometry(), geometry);
    } else {
        // A captioned label keeps its designed place and grows to show all of its text:
        // rightwards, or leftwards when right-aligned.
        const bool right = label->alignment() & Qt::AlignRight;
        // The fixed corner depends on the alignment. For the rectangle at x 32 with width 43, a
        // left-aligned label must keep x 32, while a right-aligned one must keep its last column,
        // 32 + 43 - 1 = 74.
        QCOMPARE(right ? control->geometry().topRight() : control->pos(),
                 right ? geometry.topRight() : geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        QVERIFY(control->width() >= geometry.width());
        QVERIFY(control->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
    // Everything but the gradient itself lies on the gradient.
    if (control != Control(dialog, "VrGradient1"))
        QCOMPARE(control->parentWidget(), Control(dialog, "VrGradient1"));
}

void TestAbout::showsTheBuiltInVersionStrings() {
    QWidget owner;
    TfmAbout dialog(&owner);
    QCOMPARE(Caption(dialog, "lblVersion"), QStringLiteral(TRELLANE_VERSION));
    QCOMPARE(Caption(dialog, "lblCopyright"), QStringLiteral("© 2026 Trellane"));
    // The wording of the comments is left open; they just have to be there.
    QVERIFY(!Caption(dialog, "lblComments").isEmpty());
    // Sized to their text, starting at the field column, and inside the client area.
    for (const char* name : {"lblVersion", "lblCopyright", "lblComments"}) {
        auto* label = Control<QLabel>(dialog, name);
        QCOMPARE(label->x(), 112);
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        // The limit is 297, so the last column a label may use is 296, which is also where Bevel1
        // ends (8 + 289 - 1).
        QVERIFY2(label->geometry().right() < 305 - 8, name);
    }
}

void TestAbout::absentVersionStringsLeaveEmptyCaptions() {
    QWidget owner;
    // Strings passed in replace the built-in ones as a set: the two keys left out must not fall
    // back to the built-in texts.
    TfmAbout dialog(&owner, {{QStringLiteral("FileVersion"), QStringLiteral("2.3.4")}});
    QCOMPARE(Caption(dialog, "lblVersion"), QStringLiteral("2.3.4"));
    QCOMPARE(Caption(dialog, "lblCopyright"), QString());
    QCOMPARE(Caption(dialog, "lblComments"), QString());
}

void TestAbout::showsTheApplicationIcon() {
    const QIcon icon = AppIcon::icon();
    QVERIFY(!icon.isNull());
    // QIcon::pixmap may hand back something smaller than asked for, so an exact size shows that
    // the icon can really fill each of these sizes.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));

    QWidget owner;
    TfmAbout dialog(&owner);
    auto* programIcon = Control<QLabel>(dialog, "ProgramIcon");
    QVERIFY(programIcon->hasScaledContents());
    // Without an application icon, the built-in one.
    const auto format = QImage::Format_ARGB32_Premultiplied;
    // Both images are brought to one format first, because QImage's comparison also looks at the
    // format.
    const QImage shown = programIcon->pixmap().toImage().convertToFormat(format);
    const QImage expected =
        QImage(QStringLiteral(":/icons/hicolor/32x32/apps/trellane.png")).convertToFormat(format);
    QCOMPARE(shown, expected);

    // With one, that icon.
    QPixmap red(32, 32);
    red.fill(Qt::red);
    // The icon is set just for the construction of the second dialog. Reading red after it has
    // been cleared shows that the dialog took its picture while being built.
    QGuiApplication::setWindowIcon(QIcon(red));
    TfmAbout withAppIcon(&owner);
    QGuiApplication::setWindowIcon(QIcon());
    const QImage copied = Control<QLabel>(withAppIcon, "ProgramIcon")->pixmap().toImage();
    QCOMPARE(QColor(copied.pixel(16, 16)), QColor(Qt::red));
}

void TestAbout::eachOpeningIsFreshAndLeavesNoScrolling_data() {
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << CloseBy::OkClick << int(QDialog::Accepted);
    QTest::newRow("Enter key") << CloseBy::EnterKey << int(QDialog::Accepted);
    QTest::newRow("Escape key") << CloseBy::EscapeKey << int(QDialog::Rejected);
    QTest::newRow("close box") << CloseBy::CloseBox << int(QDialog::Rejected);
}

void TestAbout::eachOpeningIsFreshAndLeavesNoScrolling() {
    QFETCH(CloseBy, closeBy);
    QFETCH(int, result);
    QWidget owner;
    // Repeating the opening under one owner would expose a dialog left behind by the round before.
    for (int opening = 0; opening < 3; ++opening) {
        // Opened the way the main window opens it: owned, modal, freed when the loop returns.
        auto dialog = std::make_unique<TfmAbout>(&owner);
        QPointer<TfmAbout> watch(dialog.get());
        QCOMPARE(owner.findChildren<TfmAbout*>().size(), 1);
        auto* scroll = Control<ScrollText>(*dialog, "JvScrollText1");
        bool scrollingWhileOpen = false;
        // Has to be queued before exec, which blocks until the dialog closes. The timer fires
        // inside exec's own event loop, when the dialog is already modal and shown.
        QTimer::singleShot(0, dialog.get(), [&] {
            // Recorded here and verified after exec: a failing QVERIFY would return from the
            // lambda before the dialog is closed, and exec would go on waiting.
            scrollingWhileOpen = scroll->Active() && dialog->isModal() && dialog->isVisible();
            switch (closeBy) {
            case CloseBy::OkClick:
                QTest::mouseClick(Control(*dialog, "btnOK"), Qt::LeftButton);
                break;
            case CloseBy::EnterKey:
                QTest::keyClick(dialog.get(), Qt::Key_Return);
                break;
            case CloseBy::EscapeKey:
                QTest::keyClick(dialog.get(), Qt::Key_Escape);
                break;
            case CloseBy::CloseBox:
                dialog->close();
                break;
            }
        });
        QCOMPARE(dialog->exec(), result);
        QVERIFY(scrollingWhileOpen);
        // Checked while the closed dialog still exists, so it is closing, not destruction, that
        // has to stop the scrolling.
        QVERIFY(!scroll->Active());
        for (const QTimer* timer : dialog->findChildren<QTimer*>())
            QVERIFY2(!timer->isActive(), qPrintable(timer->parent()->objectName()));
        // Destroyed before the checks below; from here on scroll dangles and must not be used.
        dialog.reset();
        QVERIFY(watch.isNull());
        QVERIFY(owner.findChildren<TfmAbout*>().isEmpty());
    }
}

void TestAbout::gradientShowsThroughTheLabels() {
    QWidget owner;
    TfmAbout dialog(&owner);
    // grab paints the dialog into a pixmap without showing it. The size check that follows also
    // makes sure one image pixel is one widget pixel, which the coordinates below rely on.
    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.size(), QSize(305, 193));
    // Top aqua, bottom blue, at a column no control covers.
    QVERIFY(Near(image.pixel(301, 0), QColor(0, 255, 255)));
    QVERIFY(Near(image.pixel(301, 96), GradientAt(96)));
    QVERIFY(Near(image.pixel(301, 192), QColor(0, 0, 255)));

    // Inside every label, most pixels that are not glyphs are the gradient itself.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // The icon covers the gradient with its own picture, so the share below would mean nothing
        // for it.
        if (label->objectName() == QStringLiteral("ProgramIcon"))
            continue;
        const QRect area = label->geometry() & image.rect();
        int gradientPixels = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                gradientPixels += Near(image.pixel(x, y), GradientAt(y)) ? 1 : 0;
        // Whole percent, rounded down: a 43 by 14 label has 602 pixels, so 181 matching ones give
        // 30 and pass, while 180 give 29 and fail.
        const int share = 100 * gradientPixels / (area.width() * area.height());
        QVERIFY2(
            share >= 30,
            qPrintable(QStringLiteral("%1: %2% gradient").arg(label->objectName()).arg(share)));
    }
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
