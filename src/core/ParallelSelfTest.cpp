// SPDX-License-Identifier: MIT
#include "ParallelSelfTest.h"

#include "BoardSessionPort.h"

#include <QMetaObject>

#include <algorithm>

struct ParallelSelfTest::Unit {
    Board board;
    std::unique_ptr<BoardSession> session;
    BoardLock lock;
    std::unique_ptr<BoardSessionPort> port;
    std::unique_ptr<SelfTest> test;
};

bool ParallelSelfTest::Board::untested() const {
    if (state != State::Finished)
        return true;
    return result.end == SelfTestResult::End::Unplugged ||
           result.end == SelfTestResult::End::WriteFailed;
}

ParallelSelfTest::ParallelSelfTest(HidBackend& backend, const SelfTestOptions& options,
                                   QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_options(options) {}

ParallelSelfTest::~ParallelSelfTest() {
    // The engines first: they use the ports, which use the sessions.
    for (auto& unit : m_boards) {
        if (unit->test)
            unit->test->disconnect(this);
        unit->test.reset();
        unit->port.reset();
    }
}

QStringList ParallelSelfTest::everyBoard(HidBackend& backend) {
    QStringList paths;
    for (const DeviceEntry& entry : BoardSession::listDevices(backend)) {
        if (entry.isBoard)
            paths.append(entry.path);
    }
    return paths;
}

const ParallelSelfTest::Board& ParallelSelfTest::board(int index) const {
    return m_boards[size_t(index)]->board;
}

const BoardSession& ParallelSelfTest::session(int index) const {
    return *m_boards[size_t(index)]->session;
}

int ParallelSelfTest::add(const QString& selector) {
    auto unit = std::make_unique<Unit>();
    unit->board.selector = selector;
    unit->session = std::make_unique<BoardSession>(m_backend);
    const int index = count();
    if (selector.isEmpty() || !unit->session->open(selector)) {
        unit->board.state = State::NotOpened;
        m_boards.push_back(std::move(unit));
        return index;
    }
    const QString path = unit->session->board().path;
    // The same board twice would be written by two engines at once.
    for (int other = 0; other < index; ++other) {
        const Unit& earlier = *m_boards[size_t(other)];
        if (earlier.session->isOpen() && earlier.session->board().path == path) {
            unit->session->close();
            unit->board.state = State::Duplicate;
            unit->board.duplicateOf = other;
            m_boards.push_back(std::move(unit));
            return index;
        }
    }
    switch (unit->lock.tryLock(path)) {
    case BoardLock::Result::Taken:
        unit->board.state = State::Ready;
        break;
    case BoardLock::Result::Held:
        unit->board.state = State::Busy;
        unit->board.holder = unit->lock.holder();
        unit->session->close();
        break;
    case BoardLock::Result::Failed:
        unit->board.state = State::LockFailed;
        unit->board.errorCode = unit->lock.errorCode();
        unit->session->close();
        break;
    }
    m_boards.push_back(std::move(unit));
    return index;
}

void ParallelSelfTest::start() {
    if (m_started)
        return;
    m_started = true;
    for (int index = 0; index < count(); ++index) {
        Unit& unit = *m_boards[size_t(index)];
        if (unit.board.state != State::Ready)
            continue;
        unit.port = std::make_unique<BoardSessionPort>(*unit.session);
        unit.test = std::make_unique<SelfTest>(*unit.port, m_options);
        connect(unit.test.get(), &SelfTest::progress, this,
                [this, index](int done, int total) { emit progress(index, done, total); });
        connect(unit.test.get(), &SelfTest::finished, this,
                [this, index](const SelfTestResult& result) { onBoardFinished(index, result); });
        unit.board.state = State::Running;
    }
    // Every engine is made before the first starts, so a board's first step waits on no other
    // board's set-up.
    for (auto& unit : m_boards) {
        if (unit->board.state == State::Running)
            unit->test->start();
    }
    // Queued: a client connects to finished() after start() even when nothing could start.
    QMetaObject::invokeMethod(this, &ParallelSelfTest::finishIfDone, Qt::QueuedConnection);
}

void ParallelSelfTest::stop() {
    for (auto& unit : m_boards) {
        if (unit->board.state == State::Running && unit->test)
            unit->test->stop();
    }
}

bool ParallelSelfTest::isRunning() const {
    return std::any_of(m_boards.begin(), m_boards.end(), [](const std::unique_ptr<Unit>& unit) {
        return unit->board.state == State::Running;
    });
}

void ParallelSelfTest::onBoardFinished(int index, const SelfTestResult& result) {
    Unit& unit = *m_boards[size_t(index)];
    unit.board.state = State::Finished;
    unit.board.result = result;
    // The board is let go at once: its test is over, and another program may want it. Closing
    // from here is safe: a delivery in progress notices and stops.
    unit.session->close();
    unit.lock.unlock();
    emit boardFinished(index);
    finishIfDone();
}

void ParallelSelfTest::finishIfDone() {
    if (m_done || !m_started || isRunning())
        return;
    m_done = true;
    emit finished();
}

#include "moc_ParallelSelfTest.cpp"
