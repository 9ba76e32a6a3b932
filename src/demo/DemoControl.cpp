// SPDX-License-Identifier: MIT
#include "DemoControl.h"

#include "FaultPanel.h"
#include "InputFlood.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DemoControl::DemoControl(SimulatedBackend* backend, QWidget* parent)
    : QWidget(parent)
    , m_backend(backend) {
    setObjectName(QStringLiteral("fmDemo"));
    setWindowTitle(QStringLiteral("Démonstration"));
    // Closing the main window ends the demo; this one alone does not keep it running.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Must come first: AddButton() and the addWidget() calls below go through layout(), and the
    // order of creation is the order on screen.
    new QVBoxLayout(this);

    // The toggles start unchecked and plug nothing yet. The connection made inside AddPlugToggle()
    // is the button's first, and Qt runs slots in the order they were connected, so the slots
    // added further down find the board already plugged.
    btnBoard =
        AddPlugToggle(QStringLiteral("btnBoard"), Board(), QStringLiteral("Brancher la carte"),
                      QStringLiteral("Débrancher la carte"));
    btnUnrelatedDevice = AddPlugToggle(QStringLiteral("btnUnrelatedDevice"), UnrelatedDevice(),
                                       QStringLiteral("Brancher un périphérique sans rapport"),
                                       QStringLiteral("Débrancher le périphérique sans rapport"));
    btnUnmarkedBoard = AddPlugToggle(QStringLiteral("btnUnmarkedBoard"), UnmarkedBoard(),
                                     QStringLiteral("Brancher une carte sans marqueur"),
                                     QStringLiteral("Débrancher la carte sans marqueur"));
    btnUnmarkedBoard->setToolTip(
        QStringLiteral("Une carte 1234:0001 dont le nom de produit (« Test board ») ne contient "
                       "pas « veltrac » : elle apparaît dans la liste mais n'est pas liée."));

    btnReadError =
        AddButton(QStringLiteral("btnReadError"), QStringLiteral("Injecter une erreur de lecture"),
                  QStringLiteral("La prochaine lecture de la carte échoue avec le code 5 (erreur "
                                 "d'entrée-sortie) : la barre d'état l'affiche."));
    connect(btnReadError, &QPushButton::clicked, this,
            [this] { m_backend->injectReadError(Board().path, SimulatedBackend::ErrorIo); });

    btnDenyAccess = AddButton(
        QStringLiteral("btnDenyAccess"), QStringLiteral("Refuser l'accès"),
        QStringLiteral("Les ouvertures de la carte échouent avec le code 13 (accès refusé), "
                       "comme sans la règle udev. La carte déjà ouverte n'est pas touchée : "
                       "débranchez-la puis rebranchez-la pour voir l'effet."));
    btnDenyAccess->setCheckable(true);
    // Connected to both directions of the toggle: ApplyAccess() reads the button's state itself,
    // so releasing the button lifts the refusal.
    connect(btnDenyAccess, &QPushButton::toggled, this, &DemoControl::ApplyAccess);
    // A plugged device starts with no faults: a board plugged while access is refused gets the
    // refusal again, before the scan that opens it runs.
    connect(btnBoard, &QPushButton::toggled, this, [this](bool plugged) {
        // Nothing to do on unplugging: the refusal is remembered by the checked button and sent
        // again at the next plug.
        if (plugged)
            ApplyAccess();
    });

    btnFlood = AddButton(QStringLiteral("btnFlood"), QStringLiteral("Inonder"),
                         QStringLiteral("La carte envoie 1 000 rapports d'entrée par seconde "
                                        "pendant 2 s, au motif changeant, puis revient au motif "
                                        "qu'elle renvoie."));
    // Shares the board's path with the fault panel and the error buttons, so they all act on the
    // same simulated device. As a child of this widget it is deleted by Qt, after the destructor
    // below has stopped it.
    m_flood = new InputFlood(m_backend, Board().path, this);
    connect(btnFlood, &QPushButton::clicked, this, &DemoControl::StartFlood);
    connect(m_flood, &InputFlood::finished, this, &DemoControl::FloodFinished);

    lblFlood = new QLabel(this);
    lblFlood->setObjectName(QStringLiteral("lblFlood"));
    lblFlood->setTextFormat(Qt::PlainText);
    // Empty at first: without this its line would get no room when the flood's text comes.
    lblFlood->setMinimumHeight(lblFlood->fontMetrics().lineSpacing() + 2);
    layout()->addWidget(lblFlood);

    m_faults = new FaultPanel(m_backend, Board().path, this);
    layout()->addWidget(m_faults);
    // Third slot on this toggle, after the plug and the access refusal. It is connected once
    // m_faults exists, since it uses the pointer without a check.
    connect(btnBoard, &QPushButton::toggled, this, [this](bool plugged) {
        if (plugged)
            m_faults->reapply();
    });

    // Kept last: this emits toggled and so runs all three slots above, in order. Checked earlier,
    // the button would plug the board without the slots not yet connected.
    btnBoard->setChecked(true);
}

// The flood's worker goes before the backend it feeds.
DemoControl::~DemoControl() {
    // Runs before the base class deletes the child objects, and calls for a backend that still
    // exists.
    m_flood->stop();
}

SimulatedBackend::Device DemoControl::Board() {
    return SimulatedBackend::board();
}

SimulatedBackend::Device DemoControl::UnrelatedDevice() {
    // The path is the device's identity here: unplug() receives nothing else, so devices that can
    // be plugged together need different ones.
    SimulatedBackend::Device dev;
    dev.path = QStringLiteral("sim:keyboard");
    dev.vendorId = 0x046D;
    dev.productId = 0xC31C;
    dev.versionNumber = 0x6400;
    dev.productString = QStringLiteral("USB Keyboard");
    dev.caps = HidCaps{9, 2, 0, false};
    return dev;
}

SimulatedBackend::Device DemoControl::UnmarkedBoard() {
    // A path of its own lets this board be plugged next to the other one; the product name is what
    // leaves out the marker.
    return SimulatedBackend::board(QStringLiteral("sim:testboard"), QStringLiteral("Test board"));
}

QPushButton* DemoControl::AddPlugToggle(const QString& name, const SimulatedBackend::Device& device,
                                        const QString& plugCaption, const QString& unplugCaption) {
    QPushButton* button = AddButton(name, plugCaption, QString());
    button->setCheckable(true);
    // The device and both captions are captured as copies, because the references passed in are
    // gone by the time the button is clicked.
    connect(button, &QPushButton::toggled, this,
            [this, button, device, plugCaption, unplugCaption](bool plugged) {
                if (plugged)
                    m_backend->plug(device);
                else
                    m_backend->unplug(device.path);
                // The caption names what the next click does: once plugged, the board's button
                // reads "Débrancher la carte".
                button->setText(plugged ? unplugCaption : plugCaption);
            });
    return button;
}

QPushButton* DemoControl::AddButton(const QString& name, const QString& caption,
                                    const QString& tip) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setToolTip(tip);
    layout()->addWidget(button);
    return button;
}

// Sends the whole state each time, the refusal code or 0 for none, so it serves the access button
// and a fresh plug alike and can be repeated without harm.
void DemoControl::ApplyAccess() {
    const bool denied = btnDenyAccess->isChecked();
    m_backend->setOpenError(Board().path, denied ? SimulatedBackend::ErrorAccess : 0);
}

void DemoControl::StartFlood() {
    // Disabled until FloodFinished(), so the button cannot start a second flood during the first.
    // At 1000 reports per second for 2000 ms, one click asks for about 2000 reports.
    btnFlood->setEnabled(false);
    lblFlood->setText(QStringLiteral("Inondation en cours…"));
    m_flood->start(FloodRate, FloodDuration);
}

void DemoControl::FloodFinished(quint64 sent, quint64 dropped) {
    // The only place that enables the button again, so every flood started from it has to end in
    // the finished signal.
    btnFlood->setEnabled(true);
    lblFlood->setText(
        QStringLiteral("Inondation : %1 rapports envoyés, %2 perdus").arg(sent).arg(dropped));
}

#include "moc_DemoControl.cpp"
