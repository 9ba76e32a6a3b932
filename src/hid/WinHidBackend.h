// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"

#include <QHash>
#include <QSet>

#include <memory>

class QTimer;

// The system's HID devices on Windows: SetupAPI lists the HID interfaces, HidD_* and HidP_GetCaps
// describe them, overlapped ReadFile/WriteFile do their I/O. Arrivals and removals come from
// the system's device notifications, to a message-only window of the UI thread. A system may
// take the registration and never send one (Wine 8.0 does so), so the list of interfaces is
// also compared every interval until the first notification has come.
class WinHidBackend : public HidBackend {
    Q_OBJECT
public:
    // Notifications once one has come; Polling before, and where none can be registered.
    enum class Source { Notifications, Polling };
    Q_ENUM(Source)

    struct Options {
        int pollIntervalMs = 1000;
        bool allowNotifications = true;
    };

    explicit WinHidBackend(QObject* parent = nullptr);
    WinHidBackend(const Options& options, QObject* parent);
    ~WinHidBackend() override;

    QList<HidDeviceInfo> enumerate() override;
    std::optional<QString> productString(const QString& path) override;
    std::optional<HidCaps> capabilities(const QString& path) override;
    std::unique_ptr<HidBackendHandle> open(const QString& path, HidError* error) override;
    std::unique_ptr<HidBackend> createPeer() const override;

    Source source() const { return m_source; }

    // Called by the notification window's procedure on a device interface's arrival or removal.
    void notifyDeviceChange();

private:
    struct Notifications;

    bool startNotifications();
    void startPolling();
    void comparePolledPaths();

    Options m_options;
    Source m_source = Source::Polling;
    std::unique_ptr<Notifications> m_notifications;
    QTimer* m_pollTimer = nullptr;
    QSet<QString> m_polledPaths;
    // Product strings of the last enumeration, by path; empty ones are kept as nothing.
    QHash<QString, std::optional<QString>> m_productStrings;
};
