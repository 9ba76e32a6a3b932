// Start-up of the real window with the board present (simulated): the time from exec to the
// window's first paint and to the first enumeration done, and what comes between. Each run is
// a fresh process (this program, started again with --child), so nothing is warm but the
// system's own caches.
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb build/bin/bench_startup
//   bench_startup [--runs N]
#include "HidDevice.h"
#include "HidDeviceController.h"
#include "SimulatedBackend.h"
#include "shell/AppStartup.h"
#include "shell/frmMain.h"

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

qint64 monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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
    FirstPaint(QWidget& window, std::map<QByteArray, qint64>& marks, qint64 start,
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
        m_marks["paint"] = monotonicNs() - m_start;
        // A zero timer runs once the event that paints the whole frame has returned.
        QTimer::singleShot(0, this, [this] {
            m_marks["painted"] = monotonicNs() - m_start;
            m_painted();
        });
        return false;
    }

private:
    QWidget& m_window;
    std::map<QByteArray, qint64>& m_marks;
    qint64 m_start;
    std::function<void()> m_painted;
};

int runChild(int argc, char** argv) {
    const qint64 start = qEnvironmentVariable(StartEnv).toLongLong();
    std::map<QByteArray, qint64> marks;
    marks["main"] = monotonicNs() - start;
    QApplication app(argc, argv);
    marks["app"] = monotonicNs() - start;
    AppStartup::configure();
    marks["setup"] = monotonicNs() - start;

    auto backend = std::make_unique<SimulatedBackend>();
    backend->plug(SimulatedBackend::board());
    TfmMain window(std::move(backend));
    marks["window"] = monotonicNs() - start;
    const auto done = [&] {
        if (marks.count("painted") && marks.count("enumerated"))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    const HidNotifyEvent change = window.HidCtl1->OnDeviceChange;
    window.HidCtl1->OnDeviceChange = [&, change](QObject* sender) {
        change(sender);
        if (window.InterfaceDetected && !marks.count("enumerated")) {
            marks["enumerated"] = monotonicNs() - start;
            done();
        }
    };
    FirstPaint firstPaint(window, marks, start, done);
    app.installEventFilter(&firstPaint);
    window.show();
    marks["shown"] = monotonicNs() - start;
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    const int status = app.exec();
    QByteArray line;
    for (const auto& [key, ns] : marks)
        line += key + '=' + QByteArray::number(ns) + ' ';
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
    std::map<QByteArray, std::vector<qint64>> samples;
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
            if (kv.size() == 2)
                samples[kv[0]].push_back(kv[1].toLongLong());
        }
    }
    std::printf("| from exec to | min ms | median ms | max ms |\n|---|---|---|---|\n");
    for (const auto& [key, label] : Phases) {
        std::vector<qint64>& values = samples[key];
        if (values.empty())
            continue;
        std::sort(values.begin(), values.end());
        std::printf("| %s | %.1f | %.1f | %.1f |\n", label, ms(values.front()),
                    ms(values[values.size() / 2]), ms(values.back()));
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
