// SPDX-License-Identifier: MIT
#include "frmAbout.h"

#include "AppIcon.h"
#include "GradientPanel.h"
#include "ScrollText.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

// Builds the fixed-size "about" box by hand: a gradient panel covers the dialog and carries the
// labels, bullets, bevels, scrolling thanks and OK button. The constructor creates the controls,
// centres the dialog, then has FormCreate start the scrolling and fill in the icon and the version
// values. Closing goes through done(), which stops the scrolling first. Positions are absolute
// pixels, so a caption that needs more room than its design gave it is widened in place.
const QColor kAqua(0, 255, 255);
const QColor kBlue(0, 0, 255);
const QColor kMaroon(128, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kAboutSilver(192, 192, 192);

constexpr int kAboutWidth = 305;
constexpr int kAboutHeight = 193;
constexpr int kIconSize = 32;
constexpr int kBulletSize = 12;
constexpr int kFieldLabelHeight = 14;
constexpr int kFieldValueLeft = 112;

// Pixel sizes, so nothing depends on the screen's dots per inch (11 px = 8 pt, 24 px = 18 pt).
QFont PixelFont(const QString& family, int pixelSize, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Changes a copy of the palette and gives it back to this widget alone, so its neighbours keep
// their own colours. A label draws its text with the WindowText role.
void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The program name in coloured runs: red, the default text colour, red, navy.
QString ProgramNameRuns() {
    return QStringLiteral("<span style=\"color:#ff0000\">T</span>"
                          "rel"
                          "<span style=\"color:#ff0000\">l</span>"
                          "<span style=\"color:#000080\">ane</span>");
}

// Labels size themselves to their caption: the designed width is a minimum, and a right-aligned
// label grows to the left so its right edge stays put.
void WidenToText(QLabel* label) {
    // The caption, font, alignment and geometry must all be set before this is called, since each
    // is read here.
    const int needed = label->sizeHint().width();
    if (needed <= label->width())
        return;
    // For a right-aligned label at x 84 and 205 wide, right() is 288. If the text needs 230, the
    // left edge moves to 288 + 1 - 230 = 59, which gives a width of 230 with the right edge still
    // at 288.
    QRect geometry = label->geometry();
    if (label->alignment() & Qt::AlignRight)
        geometry.setLeft(geometry.right() + 1 - needed);
    else
        geometry.setWidth(needed);
    label->setGeometry(geometry);
}

QPixmap BulletPixmap() {
    QPixmap pixmap(kBulletSize, kBulletSize);
    // A new pixmap holds undefined pixels, so it is cleared before the disc is drawn; the corners
    // then let the gradient through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The light is centred at 4.5, up and to the left of the disc's middle at 6, which makes the
    // bullet look round.
    QRadialGradient shine(QPointF(4.5, 4.5), 6);
    shine.setColorAt(0, QColor(255, 255, 210));
    shine.setColorAt(0.5, QColor(255, 200, 0));
    shine.setColorAt(1, QColor(200, 90, 0));
    painter.setBrush(shine);
    painter.setPen(QPen(kMaroon, 1));
    // The circle runs from 1.5 to 10.5 and its one-pixel outline adds half a pixel on each side,
    // so it stays between 1 and 11 in a pixmap of 12.
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return pixmap;
}

} // namespace

TfmAbout::TfmAbout(QWidget* owner, const VersionReader::Table& versionTable)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , ExeInfo1(new VersionReader(versionTable, this)) {
    setObjectName(QStringLiteral("fmAbout"));
    ExeInfo1->setObjectName(QStringLiteral("ExeInfo1"));
    setWindowTitle(QStringLiteral("A propos..."));
    // Set before the controls exist: labels without a font of their own inherit this one, and
    // AddLabel measures their text as it creates them.
    setFont(PixelFont(QStringLiteral("Arial"), 11));
    // The size must be final before CenterOnScreen, which works from rect().
    setFixedSize(kAboutWidth, kAboutHeight);
    CreateControls();
    CenterOnScreen();
    FormCreate();
}

// OK, Escape and the title bar's close button all end here, because QDialog turns accepting,
// rejecting and closing a visible dialog into a call of done().
void TfmAbout::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TfmAbout::CreateControls() {
    // Created first because the header, fields and footer use it as their parent; they are then
    // drawn over the gradient.
    VrGradient1 = new GradientPanel(this);
    VrGradient1->setObjectName(QStringLiteral("VrGradient1"));
    VrGradient1->setGeometry(0, 0, kAboutWidth, kAboutHeight);
    VrGradient1->SetOrientation(Qt::Vertical);
    VrGradient1->SetStartColor(kAqua);
    VrGradient1->SetEndColor(kBlue);
    VrGradient1->SetColorStep(1);
    CreateHeader();
    CreateVersionFields();
    CreateFooter();
}

void TfmAbout::CreateHeader() {
    ProgramIcon = new QLabel(VrGradient1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(16, 16, kIconSize, kIconSize);
    // An icon may supply a pixmap smaller than the size asked for; this stretches it to the full
    // 32 by 32.
    ProgramIcon->setScaledContents(true);

    // Not made with AddLabel, which sets plain text and a single colour, while this caption needs
    // markup for its coloured runs.
    RTFLabel1 = new QLabel(VrGradient1);
    RTFLabel1->setObjectName(QStringLiteral("RTFLabel1"));
    RTFLabel1->setGeometry(84, 8, 205, 33);
    RTFLabel1->setFont(PixelFont(QStringLiteral("Arial"), 24, true));
    RTFLabel1->setTextFormat(Qt::RichText);
    RTFLabel1->setWordWrap(false);
    RTFLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RTFLabel1->setText(ProgramNameRuns());

    Label2 = AddLabel(QStringLiteral("Label2"),
                      QStringLiteral("Outil de test simplifié pour liaison USB / HID"),
                      QRect(84, 40, 205, kFieldLabelHeight), palette().color(QPalette::WindowText),
                      Qt::AlignRight);

    Bevel2 = AddBevel(QStringLiteral("Bevel2"), QRect(16, 56, 273, 9));
}

void TfmAbout::CreateVersionFields() {
    // The three rows are 16 pixels apart, and each bullet shares its y with a caption and a value
    // below: 72, 88 and 104. Move all three together.
    Image1 = AddBullet(QStringLiteral("Image1"), QPoint(16, 72));
    Image2 = AddBullet(QStringLiteral("Image2"), QPoint(16, 88));
    Image3 = AddBullet(QStringLiteral("Image3"), QPoint(16, 104));

    Version = AddLabel(QStringLiteral("Version"), QStringLiteral("Version :"),
                       QRect(32, 72, 43, kFieldLabelHeight), kMaroon);
    Copyright = AddLabel(QStringLiteral("Copyright"), QStringLiteral("Copyright :"),
                         QRect(32, 88, 52, kFieldLabelHeight), kMaroon);
    Comments = AddLabel(QStringLiteral("Comments"), QStringLiteral("Commentaires :"),
                        QRect(32, 104, 74, kFieldLabelHeight), kMaroon);

    // Filled at creation and sized to their text.
    lblVersion = AddLabel(QStringLiteral("lblVersion"), QString(),
                          QRect(kFieldValueLeft, 72, 0, kFieldLabelHeight), kYellow);
    lblCopyright = AddLabel(QStringLiteral("lblCopyright"), QString(),
                            QRect(kFieldValueLeft, 88, 0, kFieldLabelHeight), kYellow);
    lblComments = AddLabel(QStringLiteral("lblComments"), QString(),
                           QRect(kFieldValueLeft, 104, 0, kFieldLabelHeight), kYellow);
}

void TfmAbout::CreateFooter() {
    Bevel1 = AddBevel(QStringLiteral("Bevel1"), QRect(8, 136, 289, 9));
    lblThanks = AddLabel(QStringLiteral("lblThanks"), QStringLiteral("Remerciements"),
                         QRect(8, 144, 74, kFieldLabelHeight), kAboutSilver);

    JvScrollText1 = new ScrollText(VrGradient1);
    JvScrollText1->setObjectName(QStringLiteral("JvScrollText1"));
    JvScrollText1->setGeometry(8, 160, 200, 25);
    // Without that face, fontconfig picks its nearest sans-serif.
    JvScrollText1->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    JvScrollText1->SetBackgroundColor(kBlue);
    JvScrollText1->SetTextColor(kAqua);
    JvScrollText1->SetInterval(ScrollText::DefaultInterval);
    JvScrollText1->SetText(QStringLiteral("A la communauté JEDI (jcl, jvcl)"));

    btnOK = new QPushButton(QStringLiteral("OK"), VrGradient1);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(216, 160, 81, 25);
    // Enter presses this button even when it does not have the focus.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Makes a plain-text label on the gradient panel. Plain text matters for the version values set
// later by FormCreate: any markup in them is displayed as written.
QLabel* TfmAbout::AddLabel(const QString& name, const QString& caption, const QRect& geometry,
                           const QColor& color, Qt::Alignment horizontal) {
    auto* label = new QLabel(VrGradient1);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(horizontal | Qt::AlignVCenter);
    label->setText(caption);
    label->setGeometry(geometry);
    // Comes after the caption, alignment and geometry, which decide how far the label grows and to
    // which side.
    WidenToText(label);
    // Labels never fill their background, so the gradient shows through.
    label->setAutoFillBackground(false);
    SetTextColor(label, color);
    return label;
}

QLabel* TfmAbout::AddBullet(const QString& name, const QPoint& position) {
    auto* image = new QLabel(VrGradient1);
    image->setObjectName(name);
    image->setGeometry(QRect(position, QSize(kBulletSize, kBulletSize)));
    image->setPixmap(BulletPixmap());
    return image;
}

QFrame* TfmAbout::AddBevel(const QString& name, const QRect& geometry) {
    auto* bevel = new QFrame(VrGradient1);
    bevel->setObjectName(name);
    bevel->setGeometry(geometry);
    // A horizontal line rather than a box; the sunken shadow gives it its etched look.
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // Only the top line: an etched line along the upper edge.
    bevel->setFrameRect(QRect(0, 0, geometry.width(), 2));
    return bevel;
}

void TfmAbout::CenterOnScreen() {
    // The owner's screen comes first, so the box opens on the same monitor as its window. With no
    // screen at all, the position is left as it is.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Moving before showing also keeps QDialog from centring over the owner instead.
    move(screen->availableGeometry().center() - rect().center());
}

// Runs last in the constructor, because it uses controls that CreateControls has made.
void TfmAbout::FormCreate() {
    JvScrollText1->SetActive(true);

    QIcon icon = QGuiApplication::windowIcon();
    // An application without a window icon of its own gets the built-in one.
    if (icon.isNull())
        icon = AppIcon::icon();
    ProgramIcon->setPixmap(icon.pixmap(kIconSize, kIconSize));

    const auto fill = [this](QLabel* label, const char* key) {
        label->setText(ExeInfo1->Value(QString::fromLatin1(key)));
        // The value labels were created with a width of zero and an empty text, so without this
        // the new text would not fit in them.
        label->adjustSize();
    };
    fill(lblVersion, "FileVersion");
    fill(lblCopyright, "LegalCopyright");
    fill(lblComments, "Comments");
}

// Stops what FormCreate started, so the text does not go on scrolling in a closed dialog.
void TfmAbout::FormClose() {
    JvScrollText1->SetActive(false);
}

#include "moc_frmAbout.cpp"
