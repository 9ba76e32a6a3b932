// SPDX-License-Identifier: MIT
#pragma once

#include "HidDevice.h"
#include "HidDeviceController.h"
#include "SimulatedBackend.h"
#include "TSpeedButton.h"
#include "frmMain.h"

#include <QListWidget>
#include <QTest>

#include <memory>

// The real window over a simulated backend, with helpers to plug devices and read its state.
struct WindowRig {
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

    // Runs queued notifications, the scans they start and the reports readers hand over.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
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
