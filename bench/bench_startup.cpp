// SPDX-License-Identifier: MIT
// Start-up of the real window with the board present (simulated): the time from exec to the
// window's first paint and to the first enumeration done, and what comes between. Each run is
// a fresh process (this program, started again with --child), so nothing is warm but the
// system's own caches.
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb build/bin/bench_startup
//   bench_startup [--runs N]
#include "AppStartup.h"
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "SimulatedBackend.h"
#include "frmMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

namespace {

const char* const StartEnv = "BENCH_STARTUP_EXEC_NS";

qint64 clockNs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 monotonicNs() {
    return clockNs(CLOCK_MONOTONIC);
}

// How long the main thread was ready to run without a CPU: the rest of the machine's share.
qint64 waitedNs() {
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    return schedstat.readAll().split(' ').value(1).toLongLong();
}

// A phase's end: wall time since exec, the process's CPU time, the main thread's wait.
struct Mark {
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 waitedNs = 0;
};

Mark markSince(qint64 start) {
    return {monotonicNs() - start, clockNs(CLOCK_PROCESS_CPUTIME_ID), waitedNs()};
}

// The phases a child reports, in the order they happen.
const std::vector<std::pair<QByteArray, const char*>> Phases = {
    {"main", "main() entered"},       {"app", "QApplication made"},
    {"setup", "fonts and icon"},      {"window", "window built"},
    {"shown", "show() returned"},     {"paint", "first paint begins"},
    {"painted", "first frame drawn"}, {"enumerated", "first enumeration done"},
};

// Notes the first paint of any widget of the window, and when that frame is over.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget& window, std::map<QByteArray, Mark>& marks, qint64 start,
               std::function<void()> painted)
        : m_window(window)
        , m_marks(marks)
        , m_start(start)
        , m_painted(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_marks.count("paint"))
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &m_window)
            return false;
        m_marks["paint"] = markSince(m_start);
        // A zero timer runs once the event that paints the whole frame has returned.
        QTimer::singleShot(0, this, [this] {
            m_marks["painted"] = markSince(m_start);
            m_painted();
        });
        return false;
    }

private:
    QWidget& m_window;
    std::map<QByteArray, Mark>& m_marks;
    qint64 m_start;
    std::function<void()> m_painted;
};

int runChild(int argc, char** argv) {
    const qint64 start = qEnvironmentVariable(StartEnv).toLongLong();
    std::map<QByteArray, Mark> marks;
    marks["main"] = markSince(start);
    AppStartup::prepareEnvironment();
    QApplication app(argc, argv);
    marks["app"] = markSince(start);
    AppStartup::configure();
    marks["setup"] = markSince(start);

    auto backend = std::make_unique<SimulatedBackend>();
    backend->plug(SimulatedBackend::board());
    TfmMain window(std::move(backend));
    marks["window"] = markSince(start);
    const auto done = [&] {
        if (marks.count("painted") && marks.count("enumerated"))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    const HidNotifyEvent change = window.HidCtl1->OnDeviceChange;
    window.HidCtl1->OnDeviceChange = [&, change](QObject* sender) {
        change(sender);
        if (window.InterfaceDetected && !marks.count("enumerated")) {
            marks["enumerated"] = markSince(start);
            done();
        }
    };
    FirstPaint firstPaint(window, marks, start, done);
    app.installEventFilter(&firstPaint);
    window.show();
    marks["shown"] = markSince(start);
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    const int status = app.exec();
    QByteArray line;
    for (const auto& [key, mark] : marks)
        line += key + '=' + QByteArray::number(mark.wallNs) + ',' + QByteArray::number(mark.cpuNs) +
                ',' + QByteArray::number(mark.waitedNs) + ' ';
    std::printf("%s\n", line.trimmed().constData());
    return status;
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

int runParent(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    const int runs = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 10;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: bench_startup [--runs N]\n");
        return 2;
    }
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"));
    std::printf("Platform %s, %d cores, load average %s, %d runs\n\n", qPrintable(platform),
                QThread::idealThreadCount(), qPrintable(loadAverage()), runs);
    std::map<QByteArray, std::vector<Mark>> samples;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const qint64 start = monotonicNs();
        env.insert(QString::fromLatin1(StartEnv), QString::number(start));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            std::fprintf(stderr, "bench_startup: run %d failed\n", run + 1);
            return 1;
        }
        for (const QByteArray& pair : child.readAllStandardOutput().trimmed().split(' ')) {
            const QList<QByteArray> kv = pair.split('=');
            const QList<QByteArray> values = kv.value(1).split(',');
            if (kv.size() == 2 && values.size() == 3)
                samples[kv[0]].push_back(
                    {values[0].toLongLong(), values[1].toLongLong(), values[2].toLongLong()});
        }
    }
    // The least disturbed run: its main thread waited least for a CPU before the first frame.
    const std::vector<Mark>& frames = samples["painted"];
    const std::size_t quietest = std::size_t(
        std::min_element(frames.begin(), frames.end(),
                         [](const Mark& a, const Mark& b) { return a.waitedNs < b.waitedNs; }) -
        frames.begin());
    std::printf("| from exec to | wall ms, least disturbed run | its CPU ms | its wait ms | "
                "wall ms, min / median of all |\n|---|---|---|---|---|\n");
    for (const auto& [key, label] : Phases) {
        const std::vector<Mark>& marks = samples[key];
        if (marks.size() != frames.size())
            continue;
        std::vector<qint64> walls;
        for (const Mark& mark : marks)
            walls.push_back(mark.wallNs);
        std::sort(walls.begin(), walls.end());
        const Mark& quiet = marks[quietest];
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f / %.1f |\n", label, ms(quiet.wallNs),
                    ms(quiet.cpuNs), ms(quiet.waitedNs), ms(walls.front()),
                    ms(walls[walls.size() / 2]));
    }
    std::printf("\nLoad average after: %s\n", qPrintable(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0)
            return runChild(argc, argv);
    }
    return runParent(argc, argv);
}
