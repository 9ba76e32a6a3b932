// SPDX-License-Identifier: MIT
#include "BoardBinding.h"

#include "BoardIdentity.h"
#include "BoundDevicePort.h"
#include "HidBackend.h"
#include "HidDevice.h"
#include "Journal.h"
#include "MonotonicClock.h"

#include <QTimer>

#include <algorithm>

namespace {
// How often a refused board is asked again, besides every change the owner reports.
constexpr int kRetryMs = 500;

qint64 nowUs() {
    return MonotonicClock::nowNs() / 1000;
}
} // namespace

BoardBinding::BoardBinding(HidBackend& backend, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_openedUs(nowUs()) {
    setObjectName(QStringLiteral("BoardBinding"));
    m_journal = new Journal(this);
    m_journal->setObjectName(QStringLiteral("Journal"));
    m_port = new BoundDevicePort(
        [this](const Payload& image, HidError& error) { return selfTestWrite(image, error); },
        this);
    for (QTimer** retry : {&m_lockRetry, &m_accessRetry}) {
        *retry = new QTimer(this);
        (*retry)->setSingleShot(true);
        (*retry)->setInterval(kRetryMs);
        connect(*retry, &QTimer::timeout, this, &BoardBinding::stateChanged);
    }
}

BoardBinding::~BoardBinding() = default;

HidDevice* BoardBinding::device() const {
    return m_device;
}

void BoardBinding::follow(HidDevice* bound) {
    const bool changed = m_device != bound;
    m_device = bound;
    const bool present = bound && bound->IsPluggedIn();
    followLock(present);
    followAccess(present);
    if (!changed)
        return;
    // A scan may unbind for a moment (none): only another board ends the lent board's test.
    if (m_lent && bound && bound != m_lentDevice)
        emit lentBoardReplaced();
    emit boundChanged();
}

bool BoardBinding::usable() const {
    return m_device && m_device->IsPluggedIn() && holdsBoard() && accessible();
}

// Refused, the binding keeps reading, says who holds the board, and asks again.
void BoardBinding::followLock(bool bound) {
    if (!bound) {
        // A scan unbinds the board for a moment: its lock is kept while it is there, so no
        // other program slips in because some other device came or went.
        if (m_lock.isLocked() && (!m_lock.isCurrent() || !lockedBoardPresent()))
            m_lock.unlock();
        m_lockRetry->stop();
        m_lockProblem.clear();
        return;
    }
    const QString path = m_device->Path();
    if (m_lock.devicePath() == path && m_lock.isCurrent()) {
        m_lockProblem.clear();
        return;
    }
    switch (m_lock.tryLock(path)) {
    case BoardLock::Result::Taken:
        m_lockRetry->stop();
        m_lockProblem.clear();
        return;
    case BoardLock::Result::Held: {
        const QString holder = m_lock.holder().text();
        m_lockProblem = QStringLiteral("carte utilisée par ") +
                        (holder.isEmpty() ? QStringLiteral("un autre programme") : holder);
        break;
    }
    case BoardLock::Result::Failed:
        m_lockProblem = QStringLiteral("carte non verrouillée (erreur %1)").arg(m_lock.errorCode());
        break;
    }
    m_lockRetry->start();
}

bool BoardBinding::lockedBoardPresent() const {
    const QString path = m_lock.devicePath();
    const QList<HidDeviceInfo> present = m_backend.enumerate();
    return std::any_of(present.begin(), present.end(),
                       [&path](const HidDeviceInfo& info) { return info.path == path; });
}

// Without the rights to its node the kernel refuses (EACCES) and every write would go nowhere.
void BoardBinding::followAccess(bool bound) {
    HidError error;
    if (bound)
        m_device->Open(&error);
    const QString path = bound ? m_device->Path() : QString();
    const bool changed = error != m_accessError || path != m_accessPath;
    m_accessError = error;
    m_accessPath = path;
    if (!error) {
        m_accessRetry->stop();
        return;
    }
    if (changed)
        recordError(error, accessProblem());
    m_accessRetry->start();
}

QString BoardBinding::accessProblem() const {
    if (!m_accessError)
        return {};
    if (m_accessError.meaning() == HidError::Meaning::AccessDenied)
        return QStringLiteral("Accès refusé à la carte %1 (erreur %2) : rien ne lui est envoyé.\n")
                   .arg(m_accessPath)
                   .arg(m_accessError.code()) +
               accessRemedy();
    return QStringLiteral("La carte %1 ne s'ouvre pas (erreur %2) : rien ne lui est envoyé.\n"
                          "Débranchez-la puis rebranchez-la.")
        .arg(m_accessPath)
        .arg(m_accessError.code());
}

// One rule for every program: the frame padded to the output report length the board declares.
// That is what the board's own descriptor asks for (and all some systems accept); a declared
// length too short for the frame is refused, never sent as a cut image.
bool BoardBinding::write(const Payload& image, HidError& error) {
    using Meaning = HidError::Meaning;
    error = {};
    if (!m_device) {
        error = HidError::of(Meaning::DeviceGone);
        return false;
    }
    // Another program holds the board: not one byte from here.
    if (!holdsBoard()) {
        error = HidError::of(Meaning::Busy);
        return false;
    }
    const std::vector<std::uint8_t> report =
        frameReportAt(image, m_device->Caps().OutputReportByteLength);
    quint32 written = 0;
    HidError code;
    // Stamped before the write: the board's answer can reach the reader before it returns.
    const qint64 beforeUs = nowUs();
    bool ok = !report.empty() &&
              m_device->WriteFile(report.data(), quint32(report.size()), written, &code);
    if (report.empty()) {
        code = HidError::of(Meaning::BadLength);
    } else if (ok && written != report.size()) {
        ok = false;
        code = HidError::of(Meaning::Io);
    }
    if (!ok)
        error = code ? code : HidError::of(Meaning::Io);
    recordWrite(image, ok, error, beforeUs);
    if (!ok)
        emit writeFailed(m_device, error);
    return ok;
}

bool BoardBinding::selfTestWrite(const Payload& image, HidError& error) {
    if (m_lent && m_device != m_lentDevice) {
        error = HidError::of(HidError::Meaning::DeviceGone);
        return false;
    }
    if (!usable()) {
        error = HidError::of(HidError::Meaning::DeviceGone);
    } else if (write(image, error)) {
        return true;
    }
    // A board pulled out fails its writes before the device-change scan reports it: the test
    // then ends as unplugged, as it would a moment later, not as a failed write.
    if (m_device && !BoardIdentity::isStillPresent(m_device->Info(), m_backend.enumerate())) {
        QMetaObject::invokeMethod(m_port, &BoundDevicePort::deliverLost, Qt::QueuedConnection);
        return true;
    }
    return false;
}

void BoardBinding::recordWrite(const Payload& image, bool ok, HidError error, qint64 monotonicUs) {
    JournalEvent event;
    event.monotonicUs = monotonicUs;
    if (ok) {
        event.kind = JournalEvent::Kind::Out;
        event.data = image;
    } else {
        event.kind = JournalEvent::Kind::Error;
        event.errorCode = int(error.code());
        event.text = QStringLiteral("écriture refusée : %1")
                         .arg(m_device ? m_device->ProductName() : QString());
    }
    m_journal->append(std::move(event));
}

void BoardBinding::acknowledge(const Payload& payload, qint64 arrivalNs) {
    m_journal->appendData(JournalEvent::Kind::In, arrivalNs / 1000, payload);
    if (!m_lent || m_device == m_lentDevice)
        m_port->deliverAcknowledgment(payload, arrivalNs);
}

void BoardBinding::recordDevice(JournalEvent::Kind kind, const QString& deviceLine) {
    JournalEvent event;
    event.monotonicUs = nowUs();
    event.kind = kind;
    event.text = deviceLine;
    m_journal->append(std::move(event));
}

void BoardBinding::recordReadError(HidDevice* device, HidError error) {
    JournalEvent event;
    // The reader's time of the failure when it has one.
    const qint64 readerNs = device ? device->DataTimeNs() : 0;
    event.monotonicUs = readerNs > 0 ? readerNs / 1000 : nowUs();
    event.kind = JournalEvent::Kind::Error;
    event.errorCode = int(error.code());
    event.text = QStringLiteral("lecture : %1").arg(device ? device->ProductName() : QString());
    m_journal->append(std::move(event));
}

void BoardBinding::recordError(HidError error, const QString& text) {
    JournalEvent event;
    event.monotonicUs = nowUs();
    event.kind = JournalEvent::Kind::Error;
    event.errorCode = int(error.code());
    event.text = text;
    m_journal->append(std::move(event));
}

void BoardBinding::lose() {
    m_port->deliverLost();
}

void BoardBinding::setLent(bool lent) {
    if (m_lent == lent)
        return;
    m_lent = lent;
    m_lentDevice = lent ? m_device : nullptr;
    emit stateChanged();
}

ReportIdentity BoardBinding::identity() const {
    ReportIdentity identity;
    identity.toolName = QStringLiteral("trellane");
    identity.toolVersion = QStringLiteral(TRELLANE_VERSION);
    if (HidDevice* device = m_device) {
        const HidAttributes& attributes = device->Attributes();
        // Serial number and port: how the history tells this board from others.
        static_cast<HidDeviceInfo&>(identity.board) = device->Info();
        identity.board.path = device->Path();
        identity.board.vendorId = attributes.VendorID;
        identity.board.productId = attributes.ProductID;
        identity.board.versionNumber = attributes.VersionNumber;
        identity.board.product = device->ProductName();
        identity.board.isBoard = true;
    }
    return identity;
}

#include "moc_BoardBinding.cpp"
