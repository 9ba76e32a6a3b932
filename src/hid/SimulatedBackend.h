// SPDX-License-Identifier: MIT
#pragma once

#include "BoardFaults.h"
#include "HidBackend.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

// A complete HID backend held in memory: devices plug and unplug, product strings can be
// unreadable, opens and reads can fail with a system error code, writes are recorded, and a
// virtual board answers each output report. Used by the tests, the benchmarks and the demo.
//
// Every method is thread-safe. Plugging and unplugging notify through devicesChanged from the
// event loop of the backend's thread, as the system's hot-plug watcher does.
class SimulatedBackend : public HidBackend {
    Q_OBJECT
public:
    struct Device {
        QString path;
        quint16 vendorId = 0;
        quint16 productId = 0;
        quint16 versionNumber = 0;
        std::optional<QString> productString; // nothing: cannot be read
        std::optional<HidCaps> caps = HidCaps{65, 65, 0, false};
        bool answersOutput = false; // a virtual board: each output report comes back as input
        QString serialNumber;
        QString physicalPort;
    };

    static constexpr quint32 ErrorNotFound = 2; // ENOENT
    // The system's codes for what they mean to us (EIO, what hidraw reads return once unplugged;
    // EACCES), so that the simulated board fails as the real one does on each system.
    static inline const quint32 ErrorIo = HidError::of(HidError::Meaning::Io).code();
    static inline const quint32 ErrorAccess = HidError::of(HidError::Meaning::AccessDenied).code();
    static constexpr int DefaultInputQueueLimit = 64; // hidraw's own buffer, in reports

    // The 256-channel interface: IDs 1234/0001, version 0100, 65-byte reports, answering
    // each output report with the same 64 payload bytes behind report ID 0.
    static Device board(const QString& path = QStringLiteral("sim:board"),
                        const QString& product = QStringLiteral("Veltrac USB 256 voies"));

    explicit SimulatedBackend(QObject* parent = nullptr);
    ~SimulatedBackend() override;

    void plug(const Device& device);
    void unplug(const QString& path);
    void setProductString(const QString& path, const std::optional<QString>& product);
    // Opens of the device fail with this code until it is set back to 0.
    void setOpenError(const QString& path, quint32 error);
    // Queued behind the input already waiting: the read that reaches it fails with this code.
    void injectReadError(const QString& path, quint32 error);
    // Queues one input report (report ID byte first). When the device's queue is full it waits
    // up to waitMs for room, then drops the report (counted) and returns false, as the kernel
    // does. Returns false when the device is not plugged in.
    bool pushInput(const QString& path, const QByteArray& report, int waitMs = 0);
    void setInputQueueLimit(int reports);

    // Faults of the device last plugged at this path; its acknowledgments already queued keep
    // the faults they were made with. Drops follow the faults' seed from each setting, so a run
    // can be repeated.
    void setBoardFaults(const QString& path, const BoardFaults& faults);
    BoardFaults boardFaults(const QString& path) const;

    // Of the device last plugged at this path.
    QList<QByteArray> writes(const QString& path) const;
    int productStringReads(const QString& path) const;
    int opens(const QString& path) const;
    int openHandles(const QString& path) const;
    quint64 inputDropped(const QString& path) const;
    int pendingInput(const QString& path) const;
    // Of those, the ones a read would return now (a delayed board's answers come later).
    int dueInput(const QString& path) const;
    // Every report due on a device that is being read has been taken by its reader, and the
    // reader has come back for more since (so it has queued what it took). Devices nobody
    // reads are left out.
    bool readersCaughtUp() const;
    // Handles destroyed while a read was still running in them; must stay 0.
    int closedDuringRead() const;

    QList<HidDeviceInfo> enumerate() override;
    std::optional<QString> productString(const QString& path) override;
    std::optional<HidCaps> capabilities(const QString& path) override;
    std::unique_ptr<HidBackendHandle> open(const QString& path, HidError* error) override;
    // Sees and drives the same devices, and is told of their changes on its own thread; only
    // the first backend's end unplugs them.
    std::unique_ptr<HidBackend> createPeer() const override;

    struct State;

    // Write failures. A write to an unplugged device fails with ENODEV, as hidraw's do; an
    // injected code makes every write to the device fail until it is set back to 0.
    static inline const quint32 ErrorNoDevice = HidError::of(HidError::Meaning::DeviceGone).code();
    void setWriteError(const QString& path, quint32 error);

private:
    explicit SimulatedBackend(std::shared_ptr<State> state);
    void notifyChanged();
    std::shared_ptr<State> m_state;
    bool m_peer = false;
};
