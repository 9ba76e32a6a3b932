// SPDX-License-Identifier: MIT
#include "BoardChild.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

// Runs the virtual board through QProcess and turns its output into a queue of whole lines that a
// test can wait on. Standard output passes through readOutput() into m_lines, from which
// waitForLine() and pendingLines() take lines, so a line is seen once; standard error only
// accumulates. The waits spin the Qt event loop, except in start() while the process launches and
// in the destructor, which block. The transport is read from the environment on each call and
// decides the arguments, the availability checks and how an open is detected.
BoardChild::BoardChild(QObject* parent)
    : QObject(parent) {
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &BoardChild::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_errors += QString::fromUtf8(m_process.readAllStandardError()); });
}

BoardChild::~BoardChild() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A clean stop destroys the uhid device at once; a kill leaves that to the kernel.
    signal(SIGTERM);
    // Blocks for up to five seconds per wait, so destruction can take about ten if SIGTERM has no
    // effect.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString BoardChild::program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/trellane-virtual-board");
}

bool BoardChild::usb() {
    return qEnvironmentVariable("TRELLANE_BOARD_TRANSPORT") == QLatin1String("usb");
}

// A null string means a board can be made. Only the selected transport is checked, and the first
// obstacle found is returned.
QString BoardChild::unavailable() {
    if (usb()) {
        if (::access("/sys/kernel/config/usb_gadget", W_OK) != 0)
            return QStringLiteral("no USB gadget configfs here (libcomposite, configfs mounted)");
        if (QDir(QStringLiteral("/sys/class/udc")).isEmpty(QDir::Dirs | QDir::NoDotAndDotDot))
            return QStringLiteral("no USB device controller here (modprobe dummy_hcd)");
        return {};
    }
    if (::access("/dev/uhid", R_OK | W_OK) != 0)
        return QStringLiteral("/dev/uhid is not available here");
    return {};
}

QString BoardChild::listedRelease() {
    return usb() ? QStringLiteral("0100") : QStringLiteral("0000");
}

bool BoardChild::waitForOpen(int timeoutMs) {
    return usb() || waitForLine(QStringLiteral("open"), timeoutMs);
}

// The two waits add up, so a failing start can take about 25 seconds. Lines printed before
// "plugged" are discarded.
bool BoardChild::start(const QStringList& arguments) {
    const QStringList transport = usb() ? QStringList{QStringLiteral("--usb")} : QStringList{};
    m_process.start(program(), QStringList{QStringLiteral("--print")} + transport + arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    return waitForLine(QStringLiteral("plugged"), 15000);
}

bool BoardChild::signal(int number) const {
    const qint64 pid = m_process.processId();
    // QProcess reports pid 0 when nothing runs, and kill() with 0 would signal the test's whole
    // process group.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), number) == 0;
}

void BoardChild::readOutput() {
    m_partial += m_process.readAllStandardOutput();
    qsizetype end = 0;
    // A read may end mid-line: "open\nplu" queues "open" and keeps "plu" for the next read.
    // Decoding only whole lines also keeps split UTF-8 sequences intact.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

bool BoardChild::waitForLine(const QString& expected, int timeoutMs, QStringList* before) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        while (!m_lines.isEmpty()) {
            const QString line = m_lines.takeFirst();
            if (line == expected)
                return true;
            if (before)
                *before << line;
        }
        // Tested after the queue is drained, so a line printed just before exit still matches.
        // Lines after the match stay queued for the next call.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(10);
    }
}

QStringList BoardChild::pendingLines() {
    readOutput();
    QStringList lines;
    lines.swap(m_lines);
    return lines;
}

bool BoardChild::stop(int timeoutMs) {
    if (!signal(SIGTERM))
        return false;
    // Spin our own loop meanwhile: the window sees the board go as it goes.
    const QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    // Collects the last output, so pendingLines() can still return it after the exit.
    readOutput();
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

#include "moc_BoardChild.cpp"
