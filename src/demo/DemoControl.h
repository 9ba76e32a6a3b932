// SPDX-License-Identifier: MIT
#pragma once

#include "SimulatedBackend.h"

#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;
class FaultPanel;
class InputFlood;

// The demo's second window, "Démonstration": plugs and unplugs simulated devices and injects the
// faults a real board can show, so every state of the main window can be tried without hardware.
// Plugs the virtual board at creation. Must not outlive the backend.
class DemoControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int FloodRate = 1000; // reports per second
    static constexpr std::chrono::milliseconds FloodDuration{2000};

    explicit DemoControl(SimulatedBackend* backend, QWidget* parent = nullptr);
    ~DemoControl() override;

    static SimulatedBackend::Device Board();
    static SimulatedBackend::Device UnrelatedDevice();
    static SimulatedBackend::Device UnmarkedBoard();

    QPushButton* btnBoard = nullptr;
    QPushButton* btnUnrelatedDevice = nullptr;
    QPushButton* btnUnmarkedBoard = nullptr;
    QPushButton* btnReadError = nullptr;
    QPushButton* btnDenyAccess = nullptr;
    QPushButton* btnFlood = nullptr;
    QLabel* lblFlood = nullptr;
    InputFlood* flood() const { return m_flood; }
    FaultPanel* faults() const { return m_faults; }

private:
    QPushButton* AddPlugToggle(const QString& name, const SimulatedBackend::Device& device,
                               const QString& plugCaption, const QString& unplugCaption);
    QPushButton* AddButton(const QString& name, const QString& caption, const QString& tip);
    void ApplyAccess();
    void StartFlood();
    void FloodFinished(quint64 sent, quint64 dropped);

    SimulatedBackend* m_backend;
    InputFlood* m_flood = nullptr;
    FaultPanel* m_faults = nullptr;
};
