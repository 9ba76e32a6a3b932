// SPDX-License-Identifier: MIT
// The C functions over simulated boards, with no application object, as a C or Python
// program calls them: threads on two handles and on one, unplugging mid-wait and plugging
// back, a held board, and the argument checks. Run under ThreadSanitizer (label threads).
#include "LibraryBoard.h"
#include "SimulatedBackend.h"
#include "trellane/trellane.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {
// A factory making a simulated backend with one answering board, and keeping a pointer to it
// for the test (its methods are thread-safe).
struct SimulatedRig {
    std::atomic<SimulatedBackend*> backend{nullptr};
    QString serial;
    int inputQueueLimit = SimulatedBackend::DefaultInputQueueLimit;

    LibraryBoard::BackendFactory factory() {
        return [this] {
            auto made = std::make_unique<SimulatedBackend>();
            made->setInputQueueLimit(inputQueueLimit);
            SimulatedBackend::Device device =
                SimulatedBackend::board(QStringLiteral("sim:") + serial);
            device.serialNumber = serial;
            made->plug(device);
            backend = made.get();
            return std::unique_ptr<HidBackend>(std::move(made));
        };
    }
    QString path() const { return QStringLiteral("sim:") + serial; }
};

// Goes to LibraryBoard::open directly, because trellane_open has no parameter for a backend
// factory. The handle is the LibraryBoard pointer itself, released from its unique_ptr, so the
// test has to end it with trellane_close. A failed open gives null.
trellane_board* openSimulated(SimulatedRig& rig, const QString& selector = {},
                              LibraryFailure* failure = nullptr) {
    LibraryFailure ignored;
    return reinterpret_cast<trellane_board*>(
        LibraryBoard::open(selector, rig.factory(), failure ? failure : &ignored).release());
}

// Fills an image from a seed so that neighbouring seeds give different images. Byte i is the low 8
// bits of the wrapped 32-bit product shifted right by i % 24: for seed 1 the product is
// 0x9E3779B1, so byte 0 is 0xB1, byte 1 is 0xD8, and byte 24 repeats byte 0.
void imageOf(std::uint32_t seed, uint8_t image[TRELLANE_IMAGE_BYTES]) {
    for (int i = 0; i < TRELLANE_IMAGE_BYTES; ++i)
        image[i] = uint8_t((seed * 2654435761u) >> (i % 24));
}

// Polls without an event loop: the library's own thread does the work.
bool eventually(const std::function<bool()>& condition) {
    // 500 pauses of 10 ms give about 5 seconds, plus the time the condition itself takes.
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more try, for a condition that came true during the last pause.
    return condition();
}

QString errorOf(trellane_board* board) {
    char text[512];
    trellane_board_error(board, text, sizeof text, nullptr);
    return QString::fromUtf8(text);
}
} // namespace

class TestLibrary : public QObject {
    Q_OBJECT
private slots:
    void twoBoardsFromTwoThreads();
    void oneBoardFromTwoThreadsIsSerialised();
    void unpluggedMidWaitThenPluggedBack();
    void heldBoardIsBusyNamingItsHolder();
    void badArguments();
    void waitSeesOnlyAcknowledgmentsAfterTheWrite();
};

// Checks that two handles used at the same time do not mix: each thread drives its own board with
// images the other does not use, and the backends' records of writes are compared afterwards.
void TestLibrary::twoBoardsFromTwoThreads() {
    SimulatedRig rigs[2];
    rigs[0].serial = QStringLiteral("A");
    rigs[1].serial = QStringLiteral("B");
    trellane_board* boards[2] = {openSimulated(rigs[0]), openSimulated(rigs[1])};
    QVERIFY(boards[0] && boards[1]);
    constexpr int kRounds = 500;
    std::atomic<int> matched[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                uint8_t image[TRELLANE_IMAGE_BYTES];
                // Thread 0 gets the odd seeds 1 to 999 and thread 1 the even seeds 2 to 1000, so
                // an image on the wrong board can be told apart.
                imageOf(std::uint32_t(round * 2 + t + 1), image);
                int64_t latency = -1;
                // A round counts when the write succeeds, the board's answer matches and the
                // latency was filled in, as it starts at -1.
                if (trellane_set_image(boards[t], image) == TRELLANE_OK &&
                    trellane_wait_image(boards[t], image, 2000, &latency) == TRELLANE_OK &&
                    latency >= 0)
                    ++matched[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(matched[0].load(), kRounds);
    QCOMPARE(matched[1].load(), kRounds);
    // Each board got its own thread's images only.
    for (int t = 0; t < 2; ++t) {
        const QList<QByteArray> writes = rigs[t].backend.load()->writes(rigs[t].path());
        // One write per round and no more: opening the board must not write, and neither may
        // waiting.
        QCOMPARE(writes.size(), kRounds);
        uint8_t last[TRELLANE_IMAGE_BYTES];
        imageOf(std::uint32_t((kRounds - 1) * 2 + t + 1), last);
        // Byte 0 of a written report is the report ID; the image starts at byte 1.
        QCOMPARE(writes.last().mid(1, TRELLANE_IMAGE_BYTES),
                 QByteArray(reinterpret_cast<const char*>(last), TRELLANE_IMAGE_BYTES));
        trellane_close(boards[t]);
    }
}

// Two threads switch on channels of their own through one handle: every update lands (no
// write is lost or made from a stale image), and each write adds one channel to the last.
void TestLibrary::oneBoardFromTwoThreadsIsSerialised() {
    SimulatedRig rig;
    rig.serial = QStringLiteral("S");
    // Room for every answer: on a loaded machine the reader thread may fall behind the 256
    // writes by more than hidraw's 64 reports, and the board's last answer would be dropped.
    rig.inputQueueLimit = TRELLANE_CHANNELS;
    trellane_board* board = openSimulated(rig);
    QVERIFY(board);
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int channel = t; channel < TRELLANE_CHANNELS; channel += 2) {
                if (trellane_set_channel(board, channel, 1) != TRELLANE_OK)
                    ++failures;
                uint8_t seen[TRELLANE_IMAGE_BYTES];
                if (trellane_acknowledged(board, seen, nullptr) != TRELLANE_OK)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    uint8_t all[TRELLANE_IMAGE_BYTES];
    std::memset(all, 0xff, sizeof all);
    QCOMPARE(rig.backend.load()->inputDropped(rig.path()), quint64(0));
    QCOMPARE(trellane_wait_image(board, all, 2000, nullptr), TRELLANE_OK);
    const QList<QByteArray> writes = rig.backend.load()->writes(rig.path());
    QCOMPARE(writes.size(), TRELLANE_CHANNELS);
    for (qsizetype i = 0; i < writes.size(); ++i) {
        int on = 0;
        for (int byte = 0; byte < TRELLANE_IMAGE_BYTES; ++byte)
            on += std::popcount(quint8(writes[i][1 + byte]));
        QCOMPARE(on, int(i) + 1);
    }
    trellane_close(board);
}

void TestLibrary::unpluggedMidWaitThenPluggedBack() {
    SimulatedRig rig;
    rig.serial = QStringLiteral("U");
    trellane_board* board = openSimulated(rig, QStringLiteral("serial:U"));
    QVERIFY(board);
    SimulatedBackend* backend = rig.backend;
    BoardFaults silent;
    silent.noEcho = true; // the wait below never ends by itself
    // Set before the write, or the board would answer it and the wait could end with a match.
    backend->setBoardFaults(rig.path(), silent);
    QCOMPARE(trellane_set_image(board, std::array<uint8_t, 32>{1}.data()), TRELLANE_OK);

    std::thread unplugger([&] {
        // The pause gives the main thread time to enter the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        backend->unplug(rig.path());
    });
    const uint8_t wanted[TRELLANE_IMAGE_BYTES] = {1};
    // The limit is far longer than the 100 ms before the unplugging, so GONE means that the
    // removal itself ended the wait.
    QCOMPARE(trellane_wait_image(board, wanted, 10000, nullptr), TRELLANE_ERROR_GONE);
    unplugger.join();
    QCOMPARE(errorOf(board), QStringLiteral("the board was unplugged"));
    QCOMPARE(trellane_set_channel(board, 3, 1), TRELLANE_ERROR_GONE);

    // The same board back: usable again, starting from every channel off.
    SimulatedBackend::Device device = SimulatedBackend::board(rig.path());
    // The path and the serial number are those of the unplugged board, and the handle was opened
    // with serial:U.
    device.serialNumber = rig.serial;
    backend->plug(device);
    // The library notices the returned board on its own thread, so the first tries may still fail.
    QVERIFY(eventually([&] { return trellane_set_channel(board, 3, 1) == TRELLANE_OK; }));
    const int channel3[] = {3};
    // This needs an answer from the board, so it also shows that the silence set earlier did not
    // outlast the unplugging.
    QCOMPARE(trellane_wait_channels(board, channel3, 1, 2000, nullptr), TRELLANE_OK);
    trellane_close(board);
}

// Both opens are made in this process, so the holder named in the message must be this process's
// own pid.
void TestLibrary::heldBoardIsBusyNamingItsHolder() {
    QTemporaryDir locks;
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(locks.path()));
    // Unset however the test ends: the tests after it use no lock folder.
    const auto unset = qScopeGuard([] { qunsetenv("TRELLANE_LOCK_DIR"); });
    // Each rig has a backend of its own, so the second open cannot learn of the first from its
    // backend; the lock folder is what the two share.
    SimulatedRig first, second;
    first.serial = second.serial = QStringLiteral("H");
    trellane_board* holder = openSimulated(first);
    QVERIFY(holder);
    LibraryFailure failure;
    QVERIFY(!openSimulated(second, {}, &failure));
    QCOMPARE(failure.status, TRELLANE_ERROR_BUSY);
    QVERIFY2(
        failure.message.contains(QStringLiteral("pid %1").arg(QCoreApplication::applicationPid())),
        qPrintable(failure.message));
    trellane_close(holder);
    trellane_board* next = openSimulated(second);
    QVERIFY(next); // released by close
    trellane_close(next);
}

void TestLibrary::badArguments() {
    SimulatedRig rig;
    rig.serial = QStringLiteral("X");
    trellane_board* board = openSimulated(rig);
    QVERIFY(board);
    QCOMPARE(trellane_set_channel(board, 256, 1), TRELLANE_ERROR_INVALID_ARGUMENT);
    QCOMPARE(errorOf(board), QStringLiteral("channel 256 is not from 0 to 255"));
    QCOMPARE(trellane_set_channel(board, -1, 1), TRELLANE_ERROR_INVALID_ARGUMENT);
    // One bad entry is enough to refuse the whole list, though channel 0 is valid.
    const int channels[] = {0, 300};
    QCOMPARE(trellane_wait_channels(board, channels, 2, 10, nullptr),
             TRELLANE_ERROR_INVALID_ARGUMENT);
    QCOMPARE(trellane_wait_image(board, nullptr, 10, nullptr), TRELLANE_ERROR_INVALID_ARGUMENT);
    QCOMPARE(trellane_wait_image(board, std::array<uint8_t, 32>{}.data(), -1, nullptr),
             TRELLANE_ERROR_INVALID_ARGUMENT);
    char* report = nullptr;
    // Among the refused options are an array instead of an object, an unknown sequence, a repeat
    // of 0, a fraction of a millisecond, an unknown key, a store given together with noStore, and
    // JSON that breaks off.
    const char* badOptions[] = {"[1]",
                                "{\"sequence\":\"long\"}",
                                "{\"repeat\":0}",
                                "{\"timeoutMs\":1.5}",
                                "{\"settleMs\":500}",
                                "{\"colour\":1}",
                                "{\"store\":\"x.db\",\"noStore\":true}",
                                "{"};
    for (const char* options : badOptions) {
        QCOMPARE(trellane_selftest(board, options, &report), TRELLANE_ERROR_INVALID_ARGUMENT);
        // A refused self-test must leave the report pointer null, so there is nothing to free.
        QVERIFY(!report);
    }
    QCOMPARE(trellane_set_image(nullptr, std::array<uint8_t, 32>{}.data()),
             TRELLANE_ERROR_INVALID_ARGUMENT);
    QCOMPARE(trellane_open("", nullptr), TRELLANE_ERROR_INVALID_ARGUMENT);
    // With no handle to keep the message, it is read from the library's last error.
    QCOMPARE(QString::fromUtf8(trellane_last_error()), QStringLiteral("board is null"));
    // A message longer than the buffer is cut, terminated, and its length said.
    char small[8];
    size_t length = 0;
    QCOMPARE(trellane_board_error(board, small, sizeof small, &length), TRELLANE_OK);
    // The buffer takes 7 bytes and the terminator. Calling errorOf afterwards still gives the full
    // text, so reading a message does not clear it, and the length reported is that of the uncut
    // message.
    QCOMPARE(QByteArray(small), errorOf(board).toUtf8().left(sizeof small - 1));
    QVERIFY(length > sizeof small);
    QCOMPARE(trellane_close(nullptr), TRELLANE_OK);
    trellane_close(board);
}

// An acknowledgment from before the last write answers something else: the wait is for the
// write's own answer.
void TestLibrary::waitSeesOnlyAcknowledgmentsAfterTheWrite() {
    SimulatedRig rig;
    rig.serial = QStringLiteral("W");
    trellane_board* board = openSimulated(rig);
    QVERIFY(board);
    const uint8_t one[TRELLANE_IMAGE_BYTES] = {1};
    QCOMPARE(trellane_set_image(board, one), TRELLANE_OK);
    // Leaves a matching acknowledgment behind, which the second wait must not accept.
    QCOMPARE(trellane_wait_image(board, one, 2000, nullptr), TRELLANE_OK);
    SimulatedBackend* backend = rig.backend;
    BoardFaults faults;
    // From now on the board answers with channel 0 off, whatever is written.
    faults.stuckLow = {0};
    backend->setBoardFaults(rig.path(), faults);
    // The same image again: the old acknowledgment equals it, so the two can be told apart by age
    // alone.
    QCOMPARE(trellane_set_image(board, one), TRELLANE_OK);
    QCOMPARE(trellane_wait_image(board, one, 200, nullptr), TRELLANE_ERROR_TIMEOUT);
    QVERIFY2(errorOf(board).startsWith(QStringLiteral("no matching acknowledgment within 200 ms")),
             qPrintable(errorOf(board)));
    uint8_t seen[TRELLANE_IMAGE_BYTES];
    int received = 0;
    QCOMPARE(trellane_acknowledged(board, seen, &received), TRELLANE_OK);
    QCOMPARE(received, 1);
    // Byte 0 was written as 1 and came back as 0, so the board did answer the second write. The
    // timeout came from a wrong answer, not from silence.
    QCOMPARE(seen[0], uint8_t(0));
    trellane_close(board);
}

// This main creates no QCoreApplication, unlike the GUILESS one, so the library has to run without
// the caller providing one.
QTEST_APPLESS_MAIN(TestLibrary)
#include "tst_library.moc"
