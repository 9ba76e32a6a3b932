// SPDX-License-Identifier: MIT
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "HidDeviceControllerPrivate.h"
#include "HidDevicePrivate.h"

#include <QMetaObject>

HidDevice::Private::Private(HidDevice* q, HidDeviceController* controller,
                            const HidDeviceInfo& info)
    : q(q)
    , controller(controller)
    , backend(controller->Backend())
    , path(info.path)
    , attributes{12, info.vendorId, info.productId, info.versionNumber}
    , info(info)
    , onData(controller->OnDeviceData) {}

bool HidDevice::Private::canRead() const {
    return checkedOut && pluggedIn && !released && onData;
}

void HidDevice::Private::startReaderIfReady() {
    if (!canRead())
        return;
    if (!reader) {
        // A device that cannot open is read anyway: its reader reports why and retries.
        reader = std::make_unique<HidReader>(
            q->Caps().InputReportByteLength,
            [this](HidError* error) { return openedHandle(error); },
            [this](quint64 generation) { postDeliver(generation); });
    }
    reader->start();
}

void HidDevice::Private::stopReader() {
    if (reader)
        reader->stop();
}

void HidDevice::Private::close() {
    stopReader();
    std::lock_guard lock(handleMutex);
    handle.reset();
}

HidBackendHandle* HidDevice::Private::openedHandle(HidError* error) {
    std::lock_guard lock(handleMutex);
    if (!handle) {
        *error = HidError();
        handle = backend->open(path, error);
    }
    return handle.get();
}

// Runs on the reader thread: it only posts. The queued call runs deliver() on the UI thread,
// where every handler is called; Qt drops the call if the device is deleted first.
void HidDevice::Private::postDeliver(quint64 generation) {
    QMetaObject::invokeMethod(
        q, [q = q, generation] { q->m_d->deliver(generation); }, Qt::QueuedConnection);
}

void HidDevice::Private::deliver(quint64 generation) {
    if (!reader)
        return;
    if (delivering) {
        // A handler is pumping events inside our own delivery; finish that batch first.
        deliverAgain = true;
        return;
    }
    HidDeviceController::Private::Busy busy(controller->m_d.get());
    ReportRing* batch = reader->take(generation);
    if (!batch)
        return;
    delivering = true;
    // A copy, so a handler may replace or remove itself; taken again only when it did.
    HidDataEvent handler = onData;
    quint64 handlerVersion = onDataVersion;
    for (std::size_t i = 0; i < batch->size(); ++i) {
        // Checked in, or handler removed, by the previous handler: nothing more for it.
        if (reader->generation() != generation)
            break;
        const ReportRing::Entry entry = batch->at(i);
        dataTimeNs = entry.timeNs;
        if (entry.isError) {
            const HidDataErrorEvent errorHandler = q->OnDataError;
            if (errorHandler)
                errorHandler(q, entry.error);
        } else {
            if (handlerVersion != onDataVersion) {
                handler = onData;
                handlerVersion = onDataVersion;
            }
            if (handler)
                handler(q, entry.data[0], entry.data + 1, quint16(entry.size - 1));
        }
    }
    batch->clear();
    delivering = false;
    if (deliverAgain) {
        deliverAgain = false;
        postDeliver(reader->generation());
    }
}

void HidDevice::Private::deliverBeforeRemoval() {
    // Inside one of our own handlers the running delivery owns the queue; it is dropped then.
    if (!reader || delivering)
        return;
    reader->stopKeepingQueue();
    deliver(reader->generation());
}

HidDevice::HidDevice(HidDeviceController* controller, const HidDeviceInfo& info)
    : m_d(std::make_unique<Private>(this, controller, info)) {
    OnDataError = controller->OnDeviceDataError;
    OnUnplug = controller->OnDeviceUnplug;
}

HidDevice::~HidDevice() {
    m_d->close();
}

bool HidDevice::IsPluggedIn() const {
    return m_d->pluggedIn;
}

bool HidDevice::IsCheckedOut() const {
    return m_d->checkedOut;
}

const HidAttributes& HidDevice::Attributes() const {
    return m_d->attributes;
}

QString HidDevice::Path() const {
    return m_d->path;
}

const HidDeviceInfo& HidDevice::Info() const {
    return m_d->info;
}

QString HidDevice::ProductName() {
    if (!m_d->productName)
        m_d->productName = m_d->backend->productString(m_d->path).value_or(QString());
    return *m_d->productName;
}

const HidCaps& HidDevice::Caps() {
    if (!m_d->caps)
        m_d->caps = m_d->backend->capabilities(m_d->path).value_or(HidCaps{});
    return *m_d->caps;
}

bool HidDevice::WriteFile(const void* report, quint32 toWrite, quint32& bytesWritten,
                          HidError* error) {
    bytesWritten = 0;
    using Meaning = HidError::Meaning;
    HidError code;
    // Once unplugged, the path may already name another device.
    if (!m_d->pluggedIn || m_d->released)
        code = HidError::of(Meaning::DeviceGone);
    else if (toWrite == 0)
        code = HidError::of(Meaning::BadLength);
    else if (!report)
        code = HidError::of(Meaning::InvalidArgument);
    HidBackendHandle* handle = !code ? m_d->openedHandle(&code) : nullptr;
    bool ok = false;
    if (handle) {
        std::size_t written = 0;
        ok = handle->write(static_cast<const quint8*>(report), toWrite, &written, &code);
        bytesWritten = quint32(written);
    }
    // A failure always carries a code, even from a backend that gave none.
    if (!ok && !code)
        code = HidError::of(Meaning::Io);
    if (error)
        *error = ok ? HidError() : code;
    return ok;
}

bool HidDevice::Open(HidError* error) {
    HidError code;
    const bool present = m_d->pluggedIn && !m_d->released;
    const bool open = present && m_d->openedHandle(&code) != nullptr;
    if (!open && !code)
        code = HidError::of(present ? HidError::Meaning::Io : HidError::Meaning::DeviceGone);
    if (error)
        *error = open ? HidError() : code;
    return open;
}

bool HidDevice::CheckOut() {
    if (m_d->released || !m_d->pluggedIn || m_d->checkedOut)
        return false;
    return m_d->controller->m_d->checkOut(this);
}

qint64 HidDevice::DataTimeNs() const {
    return m_d->dataTimeNs;
}

HidDataEvent HidDevice::OnData() const {
    return m_d->onData;
}

void HidDevice::SetOnData(HidDataEvent handler) {
    if (!handler)
        m_d->stopReader();
    m_d->onData = std::move(handler);
    ++m_d->onDataVersion;
    m_d->startReaderIfReady();
}

bool HidDevice::IsReading() const {
    return m_d->reader && m_d->reader->isRunning();
}

quint64 HidDevice::UndeliveredReports() const {
    return m_d->reader ? m_d->reader->undelivered() : 0;
}

quint64 HidDevice::DroppedReports() const {
    return m_d->reader ? m_d->reader->droppedReports() : 0;
}

#include "moc_HidDevice.cpp"
