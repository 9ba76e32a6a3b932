// SPDX-License-Identifier: MIT
#include "LibraryRuntime.h"

#include <QCoreApplication>
#include <QThread>

#include <clocale>
#include <future>
#include <string>
#include <thread>

struct LibraryRuntime::Private {
    // Our own application object on our own thread, or a QThread in a Qt program's.
    std::thread ownThread;
    std::unique_ptr<QThread> qtThread;
    QThread* loopThread = nullptr;
    std::shared_ptr<void> threadLocale;
};

LibraryRuntime::LibraryRuntime()
    : m_d(std::make_unique<Private>()) {
    if (QCoreApplication::instance()) {
        m_d->qtThread = std::make_unique<QThread>();
        m_d->qtThread->setObjectName(QStringLiteral("libtrellane"));
        m_d->qtThread->start();
        m_home = new QObject;
        m_home->moveToThread(m_d->qtThread.get());
        m_d->loopThread = m_d->qtThread.get();
        return;
    }
    std::promise<QObject*> ready;
    std::future<QObject*> home = ready.get_future();
    m_d->ownThread = std::thread([this, &ready] {
        // QCoreApplication sets the process's locale from the environment on Linux: the host
        // program's own formatting must not change under it, so it is set back; this thread,
        // which decodes device strings, keeps the environment's where the backend needs it.
        const char* current = std::setlocale(LC_ALL, nullptr);
        const std::string saved = current ? current : "C";
        int argc = 1;
        char name[] = "libtrellane";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        std::setlocale(LC_ALL, saved.c_str());
        m_d->threadLocale = useEnvironmentLocale();
        m_d->loopThread = QThread::currentThread();
        QObject anchor;
        ready.set_value(&anchor);
        app.exec();
        // Handles still open at exit are the program's; what hangs on the anchor goes here.
    });
    m_home = home.get();
}

LibraryRuntime::~LibraryRuntime() {
    if (m_d->qtThread) {
        // The program's application object may be gone by now, and events with it: the
        // thread's loop is only told to end.
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(
                m_home, [home = m_home] { delete home; }, Qt::BlockingQueuedConnection);
        m_d->qtThread->quit();
        m_d->qtThread->wait();
        return;
    }
    QMetaObject::invokeMethod(
        m_home, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    if (m_d->ownThread.joinable())
        m_d->ownThread.join();
}

bool LibraryRuntime::isLoopThread() const {
    return QThread::currentThread() == m_d->loopThread;
}

void LibraryRuntime::call(const std::function<void()>& work) {
    if (isLoopThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(m_home, work, Qt::BlockingQueuedConnection);
}
