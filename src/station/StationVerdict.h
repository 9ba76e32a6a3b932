// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// A row's verdict: its test's progress while it runs, then "RÉUSSI" or "ÉCHEC" in the verdict
// colours.
class StationVerdict : public QWidget {
    Q_OBJECT
public:
    explicit StationVerdict(QWidget* parent = nullptr);
    void showProgress(int done, int total);
    void showVerdict(bool pass);
    void clear();
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Mode { Empty, Progress, Verdict };
    Mode m_mode = Mode::Empty;
    int m_done = 0;
    int m_total = 0;
    bool m_pass = false;
};
