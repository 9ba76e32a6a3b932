// SPDX-License-Identifier: MIT
#include "HidDeviceController.h"
#include "HidDevice.h"
#include "HidDeviceControllerPrivate.h"
#include "HidDevicePrivate.h"

#include <QMetaObject>

#include <algorithm>

HidDeviceController::Private::Private(HidDeviceController* q, std::unique_ptr<HidBackend> backend)
    : q(q)
    , backend(std::move(backend)) {}

HidDeviceController::Private::Busy::Busy(Private* d)
    : m_d(d) {
    ++m_d->busy;
}

HidDeviceController::Private::Busy::~Busy() {
    if (--m_d->busy == 0) {
        // Moved out first: deleting a device never re-enters the controller, but stay safe.
        auto done = std::move(m_d->released);
        m_d->released.clear();
    }
}

int HidDeviceController::Private::indexOf(const HidDevice* dev) const {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].get() == dev)
            return int(i);
    }
    return -1;
}

std::vector<HidDevice*> HidDeviceController::Private::snapshot() const {
    std::vector<HidDevice*> list;
    list.reserve(devices.size());
    for (const auto& dev : devices)
        list.push_back(dev.get());
    return list;
}

bool HidDeviceController::Private::checkOut(HidDevice* dev) {
    if (dev->m_d->checkedOut || dev->m_d->released)
        return false;
    dev->m_d->checkedOut = true;
    dev->m_d->startReaderIfReady();
    return true;
}

void HidDeviceController::Private::release(HidDevice* dev) {
    const int idx = indexOf(dev);
    if (idx < 0)
        return;
    dev->m_d->close();
    dev->m_d->released = true;
    dev->m_d->checkedOut = false;
    std::unique_ptr<HidDevice> owned = std::move(devices[std::size_t(idx)]);
    devices.erase(devices.begin() + idx);
    if (busy > 0)
        released.push_back(std::move(owned));
}

void HidDeviceController::Private::scan(bool initial) {
    if (scanning) {
        // Not processed inside the running scan; one more scan follows it so a device that
        // came or went meanwhile is not missed.
        scanAgain = true;
        scanAgainInitial = scanAgainInitial || initial;
        return;
    }
    Busy busyGuard(this);
    scanning = true;
    const QList<HidDeviceInfo> present = backend->enumerate();
    const bool removed = removeAbsent(present);
    const bool added = addNewlyPresent(present);
    if (removed || added || initial) {
        const HidNotifyEvent handler = q->OnDeviceChange;
        if (handler)
            handler(q);
    }
    scanning = false;
    if (scanAgain) {
        const bool again = scanAgainInitial;
        scanAgain = false;
        scanAgainInitial = false;
        QMetaObject::invokeMethod(
            q, [self = this, again] { self->scan(again); }, Qt::QueuedConnection);
    }
}

namespace {
bool sameDevice(const HidDevice* dev, const HidDeviceInfo& info) {
    const HidAttributes& a = dev->Attributes();
    return dev->Path() == info.path && a.VendorID == info.vendorId &&
           a.ProductID == info.productId && a.VersionNumber == info.versionNumber;
}

bool isPresent(const HidDevice* dev, const QList<HidDeviceInfo>& present) {
    return std::any_of(present.begin(), present.end(),
                       [dev](const HidDeviceInfo& info) { return sameDevice(dev, info); });
}
} // namespace

bool HidDeviceController::Private::removeAbsent(const QList<HidDeviceInfo>& present) {
    bool removed = false;
    const std::vector<HidDevice*> list = snapshot();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        HidDevice* dev = *it;
        // Released by an earlier handler of this scan, or gone before: no second unplug.
        if (dev->m_d->released || !dev->m_d->pluggedIn || isPresent(dev, present))
            continue;
        removed = true;
        // The reader hands every report and read error over: those it took before the
        // device went still reach the handlers, ahead of the unplug.
        dev->m_d->deliverBeforeRemoval();
        if (dev->m_d->released) // checked in by a data handler: gone already
            continue;
        dev->m_d->pluggedIn = false;
        dev->m_d->close();
        raiseUnplugAndRemoval(dev);
        if (!dev->m_d->checkedOut)
            release(dev);
    }
    return removed;
}

// A device the unplug handler checked in is released, yet kept alive until the scan ends, so
// the removal handler still receives a valid (released) object.
void HidDeviceController::Private::raiseUnplugAndRemoval(HidDevice* dev) {
    const HidDeviceEvent unplug = dev->OnUnplug;
    if (unplug)
        unplug(dev);
    const HidDeviceEvent removal = q->OnRemoval;
    if (removal)
        removal(dev);
}

bool HidDeviceController::Private::addNewlyPresent(const QList<HidDeviceInfo>& present) {
    bool added = false;
    for (const HidDeviceInfo& info : present) {
        const bool listed = std::any_of(devices.begin(), devices.end(), [&info](const auto& dev) {
            return dev->m_d->pluggedIn && sameDevice(dev.get(), info);
        });
        if (listed)
            continue;
        added = true;
        devices.push_back(std::unique_ptr<HidDevice>(new HidDevice(q, info)));
        HidDevice* dev = devices.back().get();
        const HidDeviceEvent arrival = q->OnArrival;
        if (arrival)
            arrival(dev);
    }
    return added;
}

HidDeviceController::HidDeviceController(std::unique_ptr<HidBackend> backend, QObject* parent)
    : QObject(parent)
    , m_d(std::make_unique<Private>(this, std::move(backend))) {
    connect(m_d->backend.get(), &HidBackend::devicesChanged, this, [this] { m_d->scan(false); });
    QMetaObject::invokeMethod(
        this, [this] { m_d->scan(true); }, Qt::QueuedConnection);
}

HidDeviceController::~HidDeviceController() {
    for (const auto& dev : m_d->devices)
        dev->m_d->stopReader();
    m_d->released.clear();
    m_d->devices.clear();
}

HidBackend* HidDeviceController::Backend() const {
    return m_d->backend.get();
}

int HidDeviceController::Count() const {
    return int(m_d->devices.size());
}

HidDevice* HidDeviceController::Device(int idx) const {
    if (idx < 0 || idx >= Count())
        return nullptr;
    return m_d->devices[std::size_t(idx)].get();
}

void HidDeviceController::Enumerate() {
    Private::Busy busy(m_d.get());
    // Handlers may check devices in or out, or scan: walk a snapshot and look each device up
    // again before raising its event.
    for (HidDevice* dev : m_d->snapshot()) {
        const int idx = m_d->indexOf(dev);
        if (idx < 0 || !dev->m_d->pluggedIn)
            continue;
        const HidEnumerateEvent handler = OnEnumerate;
        if (handler && !handler(dev, idx))
            break;
    }
    for (HidDevice* dev : m_d->snapshot()) {
        if (!dev->m_d->checkedOut)
            dev->m_d->close();
    }
}

bool HidDeviceController::CheckOutByIndex(HidDevice*& dev, int idx) {
    dev = nullptr;
    HidDevice* candidate = Device(idx);
    if (!candidate || !m_d->checkOut(candidate))
        return false;
    dev = candidate;
    return true;
}

bool HidDeviceController::CheckOutByID(HidDevice*& dev, int vid, int pid) {
    dev = nullptr;
    for (const auto& candidate : m_d->devices) {
        const HidAttributes& a = candidate->Attributes();
        if ((vid != -1 && a.VendorID != vid) || (pid != -1 && a.ProductID != pid))
            continue;
        if (candidate->m_d->checkedOut)
            continue;
        if (!m_d->checkOut(candidate.get()))
            return false;
        dev = candidate.get();
        return true;
    }
    return false;
}

void HidDeviceController::CheckIn(HidDevice*& dev) {
    if (!dev)
        return;
    HidDevice* target = dev;
    dev = nullptr;
    // Not ours, or already released through another reference: the pointer is only compared.
    if (m_d->indexOf(target) < 0)
        return;
    target->m_d->close();
    if (target->m_d->pluggedIn)
        target->m_d->checkedOut = false;
    else
        m_d->release(target);
}

void HidDeviceController::DeviceChange() {
    m_d->scan(false);
}

#include "moc_HidDeviceController.cpp"
