// SPDX-License-Identifier: MIT
#pragma once

#include "HidDevice.h"
#include "HidDeviceController.h"
#include "SimulatedBackend.h"
#include "TSpeedButton.h"
#include "frmMain.h"

#include <QDeadlineTimer>
#include <QListWidget>
#include <QTest>
#include <QThread>

#include <memory>

// The real window over a simulated backend, with helpers to plug devices and read its state.
struct WindowRig {
    static constexpr int SettleLimitMs = 5000;

    WindowRig() {
        auto backend = std::make_unique<SimulatedBackend>();
        sim = backend.get();
        window = std::make_unique<TfmMain>(std::move(backend));
    }

    void show() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Runs queued notifications, the scans they start and the reports readers hand over,
    // until nothing is in flight: every report due on a device being read has reached the
    // window. Twice quiet in a row, because a pass may post the next step (a scan, a write's
    // answer).
    void settle() const {
        QDeadlineTimer deadline(SettleLimitMs);
        for (int quiet = 0; quiet < 2;) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            quiet = caughtUp() ? quiet + 1 : 0;
            if (quiet > 0)
                continue;
            if (deadline.hasExpired())
                QFAIL("reports still in flight after the settle limit");
            QThread::usleep(100);
        }
    }

    // The backend first: a reader counts a report as its own before it comes back for more.
    // A reader just started may not have read yet: its device's queue must be empty too.
    bool caughtUp() const {
        if (!sim->readersCaughtUp())
            return false;
        for (int i = 0; i < window->HidCtl1->Count(); ++i) {
            const HidDevice* device = window->HidCtl1->Device(i);
            if (device->IsReading() && sim->dueInput(device->Path()) > 0)
                return false;
            if (device->UndeliveredReports() > 0)
                return false;
        }
        return true;
    }

    static SimulatedBackend::Device other(const QString& name, const QString& product) {
        SimulatedBackend::Device dev;
        dev.path = "sim:" + name;
        dev.vendorId = 0x046D;
        dev.productId = 0xC31C;
        dev.versionNumber = 0x0110;
        dev.productString = product;
        return dev;
    }

    TSpeedButton* button(int n) const {
        return window->findChild<TSpeedButton*>(QStringLiteral("Btn_%1").arg(n));
    }

    QStringList lines() const {
        QStringList out;
        for (int i = 0; i < window->lbHidDevices->count(); ++i)
            out << window->lbHidDevices->item(i)->text();
        return out;
    }

    bool allButtonsEnabled(bool enabled) const {
        for (int n = 0; n < 256; ++n) {
            if (button(n)->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    SimulatedBackend* sim = nullptr;
    std::unique_ptr<TfmMain> window;
};
