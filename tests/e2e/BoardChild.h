// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// The virtual board as a child process of a Qt test: its printed lines are collected while the
// test's event loop runs, so the window under test keeps working while we wait for them.
// The board is stopped (SIGTERM, then SIGKILL) when this object goes.
class BoardChild : public QObject {
    Q_OBJECT
public:
    explicit BoardChild(QObject* parent = nullptr);
    ~BoardChild() override;

    // The board beside the test executable.
    static QString program();
    // TRELLANE_BOARD_TRANSPORT=usb runs every board as a USB gadget (--usb) instead of
    // through uhid.
    static bool usb();
    // Why no board can be made here, or nothing when one can.
    static QString unavailable();
    // hidapi's release number of the board as the window lists it: a USB device's bcdDevice,
    // 0000 for a uhid device, which has no USB parent.
    static QString listedRelease();

    // Starts the board with --print and `arguments`, then waits for it to plug in.
    bool start(const QStringList& arguments = {});
    bool signal(int number) const;
    qint64 processId() const { return m_process.processId(); }
    // Waits until a reader opened the board. A USB device is not told: what follows (its
    // reports reaching the reader, or the reader's reaching it) shows the open instead.
    bool waitForOpen(int timeoutMs);
    // Waits for the line `expected`, dropping the lines before it (kept in *before when given);
    // false on timeout.
    bool waitForLine(const QString& expected, int timeoutMs, QStringList* before = nullptr);
    // The lines printed and not consumed yet.
    QStringList pendingLines();
    // SIGTERM, then waits for a clean exit (status 0).
    bool stop(int timeoutMs);
    QString errors() const { return m_errors; }

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    QString m_errors;
};
