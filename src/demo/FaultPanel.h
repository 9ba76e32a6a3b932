// SPDX-License-Identifier: MIT
#pragma once

#include "BoardFaults.h"
#include "SimulatedBackend.h"

#include <QGroupBox>

#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The faults a board can show in its acknowledgments, set by hand: stuck channels, couplings,
// late, lost or missing acknowledgments. What is applied stays on the board across pluggings.
// Must not outlive the backend.
class FaultPanel : public QGroupBox {
    Q_OBJECT
public:
    FaultPanel(SimulatedBackend* backend, const QString& boardPath, QWidget* parent = nullptr);

    // Gives a freshly plugged board the faults last applied: the backend starts it healthy.
    void reapply();
    BoardFaults applied() const { return m_applied; }

    QLineEdit* edtStuckLow = nullptr;
    QLineEdit* edtStuckHigh = nullptr;
    QLineEdit* edtCouples = nullptr;
    QSpinBox* spnAckDelay = nullptr;
    QSpinBox* spnAckStages = nullptr;
    QSpinBox* spnDropAcks = nullptr;
    QCheckBox* chkNoEcho = nullptr;
    QPushButton* btnApplyFaults = nullptr;
    QPushButton* btnClearFaults = nullptr;
    QLabel* lblFaults = nullptr;

private:
    QLineEdit* addLineEdit(const QString& name, const QString& caption, const QString& example);
    void apply();
    void clear();
    // The faults the controls describe, or nothing after showing why they cannot apply.
    std::optional<BoardFaults> readControls();
    std::optional<std::vector<int>> readChannels(QLineEdit* edit, const QString& caption);
    std::optional<std::vector<std::pair<int, int>>> readCouples();
    void refuse(QLineEdit* edit, const QString& message);
    static QString describe(const BoardFaults& faults);

    SimulatedBackend* m_backend;
    QString m_boardPath;
    BoardFaults m_applied;
};
