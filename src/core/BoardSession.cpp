// SPDX-License-Identifier: MIT
#include "BoardSession.h"

#include "BoardIdentity.h"
#include "HidBackend.h"
#include "HidReader.h"
#include "MonotonicClock.h"
#include "ReportRing.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
const QLatin1StringView SerialPrefix("serial:");
const QLatin1StringView PortPrefix("port:");

QList<DeviceEntry> matching(const QList<DeviceEntry>& entries, const QString& selector) {
    QList<DeviceEntry> found;
    for (const DeviceEntry& entry : entries) {
        const bool match = selector.startsWith(SerialPrefix)
                               ? entry.serialNumber == selector.mid(SerialPrefix.size())
                           : selector.startsWith(PortPrefix)
                               ? entry.physicalPort == selector.mid(PortPrefix.size())
                               : entry.path == selector;
        if (match)
            found.append(entry);
    }
    return found;
}
} // namespace

BoardSession::BoardSession(HidBackend& backend, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_recheck(new QTimer(this)) {
    m_recheck->setSingleShot(true);
    m_recheck->setInterval(HidReader::RetryDelayMs);
    connect(m_recheck, &QTimer::timeout, this, &BoardSession::rescan);
    connect(&m_backend, &HidBackend::devicesChanged, this, &BoardSession::rescan);
}

BoardSession::~BoardSession() {
    close();
}

qint64 BoardSession::nowNs() {
    return MonotonicClock::nowNs();
}

QList<DeviceEntry> BoardSession::listDevices(HidBackend& backend) {
    QList<DeviceEntry> entries;
    for (const HidDeviceInfo& info : backend.enumerate()) {
        DeviceEntry entry{info, backend.productString(info.path).value_or(QString()), false};
        entry.isBoard = BoardIdentity::hasBoardIds(info.vendorId, info.productId) &&
                        BoardIdentity::hasMarker(entry.product);
        entries.append(entry);
    }
    return entries;
}

QStringList BoardSession::selectors(const DeviceEntry& board) {
    QStringList values{board.path};
    if (!board.serialNumber.isEmpty())
        values.append(SerialPrefix + board.serialNumber);
    if (!board.physicalPort.isEmpty())
        values.append(PortPrefix + board.physicalPort);
    return values;
}

bool BoardSession::open(const QString& selector) {
    close();
    m_failure = Failure::None;
    m_error = {};
    const QList<DeviceEntry> entries = listDevices(m_backend);
    QList<DeviceEntry> candidates;
    if (selector.isEmpty()) {
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(candidates),
                     [](const DeviceEntry& entry) { return entry.isBoard; });
        if (candidates.isEmpty()) {
            fail(Failure::NoBoard);
            return false;
        }
    } else {
        candidates = matching(entries, selector);
        if (candidates.isEmpty()) {
            fail(Failure::NoSuchDevice);
            return false;
        }
    }
    if (candidates.size() > 1) {
        fail(Failure::SeveralBoards);
        return false;
    }
    if (!candidates.first().isBoard) {
        m_board = candidates.first();
        fail(Failure::NotABoard);
        return false;
    }
    m_selector = selector;
    if (!openEntry(candidates.first()))
        return false;
    m_opened = true;
    return true;
}

void BoardSession::close() {
    m_opened = false;
    m_recheck->stop();
    if (m_reader)
        m_reader->stop();
    m_reader.reset();
    m_handle.reset();
}

void BoardSession::fail(Failure failure, HidError error) {
    m_failure = failure;
    m_error = error;
}

bool BoardSession::openEntry(const DeviceEntry& entry) {
    HidError error;
    std::unique_ptr<HidBackendHandle> handle = m_backend.open(entry.path, &error);
    m_board = entry;
    if (!handle) {
        fail(error.meaning() == HidError::Meaning::AccessDenied ? Failure::AccessDenied
                                                                : Failure::OpenFailed,
             error);
        return false;
    }
    // The window's framing rule: the length the descriptor declares, zero when unknown.
    m_outputLength = m_backend.capabilities(entry.path).value_or(HidCaps{}).OutputReportByteLength;
    m_handle = std::move(handle);
    HidBackendHandle* reading = m_handle.get();
    // Reader thread: stamps and queues; the delivery runs here, queued.
    m_reader = std::make_shared<HidReader>(
        ReportLength, [reading](HidError*) { return reading; },
        [this](quint64 generation) {
            QMetaObject::invokeMethod(
                this, [this, generation] { deliver(generation); }, Qt::QueuedConnection);
        });
    m_reader->start();
    return true;
}

void BoardSession::deliver(quint64 generation) {
    const std::shared_ptr<HidReader> reader = m_reader;
    if (!reader)
        return;
    ReportRing* batch = reader->take(generation);
    if (!batch)
        return;
    for (std::size_t i = 0; i < batch->size(); ++i) {
        if (reader != m_reader || reader->generation() != generation)
            break; // closed or lost by a slot
        const ReportRing::Entry entry = batch->at(i);
        if (entry.isError) {
            handleReadError(entry.error);
            continue;
        }
        emit acknowledged(payloadOfReport({entry.data, entry.size}), entry.timeNs);
    }
    batch->clear();
}

// A read error from a board that is gone is its unplugging; from one still present, it is
// said, and the reader tries again by itself.
void BoardSession::handleReadError(HidError error) {
    const bool present = BoardIdentity::isStillPresent(m_board, m_backend.enumerate());
    const HidError::Meaning meaning = error.meaning();
    if (!present || meaning == HidError::Meaning::Io || meaning == HidError::Meaning::DeviceGone) {
        // hidraw answers EIO once its node is gone, even when a new node took the same name.
        lose();
        m_recheck->start();
        return;
    }
    emit readError(error);
}

void BoardSession::lose() {
    if (!m_handle)
        return;
    m_reader->stop();
    m_reader.reset();
    m_handle.reset();
    emit unplugged();
}

void BoardSession::rescan() {
    if (!m_opened)
        return;
    if (m_handle) {
        if (!BoardIdentity::isStillPresent(m_board, m_backend.enumerate()))
            lose();
        return;
    }
    for (const DeviceEntry& entry : listDevices(m_backend)) {
        if (!entry.isBoard || !BoardIdentity::isSameBoard(m_board, entry))
            continue;
        if (openEntry(entry)) {
            m_failure = Failure::None;
            m_error = {};
            emit replugged();
        } else {
            emit readError(m_error); // back but not usable yet: say why
        }
        return;
    }
}

bool BoardSession::send(const Payload& image) {
    if (!m_handle) {
        m_error = HidError::of(HidError::Meaning::DeviceGone);
        return false;
    }
    // A device that declares an output shorter than the frame (or none) is refused: the image
    // is never cut.
    const std::vector<std::uint8_t> report = frameReportAt(image, m_outputLength);
    if (report.empty()) {
        m_error = HidError::of(HidError::Meaning::BadLength);
        return false;
    }
    std::size_t written = 0;
    const qint64 beforeWrite = nowNs();
    HidError error;
    if (!m_handle->write(report.data(), report.size(), &written, &error) ||
        written != report.size()) {
        if (!error)
            error = HidError::of(HidError::Meaning::Io);
        // A board that is gone is unplugged, whichever of the write and the hot-plug event
        // comes first.
        if (error.meaning() == HidError::Meaning::DeviceGone ||
            !BoardIdentity::isStillPresent(m_board, m_backend.enumerate()))
            lose();
        m_error = error;
        return false;
    }
    emit sent(image, beforeWrite);
    return true;
}

#include "moc_BoardSession.cpp"
