// SPDX-License-Identifier: MIT
#pragma once

#include "HidapiBackend.h"
#include "ReportImage.h"
#include "TCaptionLabel.h"
#include "TSpeedButton.h"
#include "frmMain.h"
#include "kwLed.h"

#include "HidDevice.h"
#include "HidDeviceController.h"

#include <QColor>
#include <QDir>
#include <QListWidget>
#include <QTest>

#include <memory>

// Entries of /proc/self/fd or /proc/self/task: this process's open descriptors or threads.
inline int processEntries(const QString& folder) {
    // QDir::System takes in links whose target is no ordinary file, such as the sockets and pipes
    // among the descriptors. Listing "fd" opens a descriptor of its own, so compare two counts
    // rather than trust one alone.
    return int(QDir(QStringLiteral("/proc/self/") + folder)
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// The window over the system's HID devices, shown offscreen.
struct SystemWindow {
    // The window takes ownership of its backend; nothing is visible until show().
    SystemWindow()
        : window(std::make_unique<TfmMain>(std::make_unique<HidapiBackend>())) {}

    bool show() {
        window->show();
        // False when the window is not exposed within QTest's default wait.
        return QTest::qWaitForWindowExposed(window.get());
    }

    TSpeedButton* button(int n) const {
        // Looked up by object name, so null when no child has it. allButtonsEnabled dereferences
        // the result: a button must exist for each n below PayloadChannels.
        return window->findChild<TSpeedButton*>(QStringLiteral("Btn_%1").arg(n));
    }
    TkwLed* led(int n) const { return window->findChild<TkwLed*>(QStringLiteral("Led_%1").arg(n)); }

    QStringList lines() const {
        QStringList out;
        for (int i = 0; i < window->lbHidDevices->count(); ++i)
            out << window->lbHidDevices->item(i)->text();
        return out;
    }

    // Channel numbers in ascending order, so a test can compare the list directly.
    QList<int> litLeds() const {
        QList<int> on;
        for (int n = 0; n < PayloadChannels; ++n) {
            if (led(n)->LedOn())
                on << n;
        }
        return on;
    }

    // A mix of enabled and disabled buttons gives false for either argument.
    bool allButtonsEnabled(bool enabled) const {
        for (int n = 0; n < PayloadChannels; ++n) {
            if (button(n)->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    // Caption and colour must both agree, so a half-updated label is neither lime() nor red().
    bool lime() const {
        return window->lblDeviceState->Caption() ==
                   QStringLiteral("Interface USB 256 voies détectée") &&
               window->lblDeviceState->Color() == QColor(0, 255, 0);
    }
    bool red() const {
        return window->lblDeviceState->Caption() ==
                   QStringLiteral("Interface USB 256 voies non détectée") &&
               window->lblDeviceState->Color() == QColor(255, 0, 0);
    }

    // The controller's device of that product string, or null.
    HidDevice* device(const QString& product) const {
        // The first match wins when two devices share a product string.
        for (int i = 0; i < window->HidCtl1->Count(); ++i) {
            if (window->HidCtl1->Device(i)->ProductName() == product)
                return window->HidCtl1->Device(i);
        }
        return nullptr;
    }

    std::unique_ptr<TfmMain> window;
};
