// SPDX-License-Identifier: MIT
// The board binding driven with no window: what a station does once per board.
#include "BoardBinding.h"
#include "BoundDevicePort.h"
#include "Journal.h"

#include "../hid/HidTestRig.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <unistd.h>

namespace {
// What a board receives for an image: report ID 0, then the payload.
QByteArray framed(const Payload& image) {
    QByteArray report(1, '\0');
    report.append(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
    return report;
}

struct BindingRig {
    BindingRig()
        : binding(*hid.ctl->Backend()) {}

    // Binds the board at this path as a window does: checked out, its reports handed over.
    HidDevice* bind(const QString& name) {
        HidTestRig::pump();
        hid.ctl->Enumerate();
        HidDevice* dev = hid.find(name);
        if (!dev)
            return nullptr;
        dev->CheckOut();
        dev->SetOnData([this](HidDevice* from, quint8, const quint8* data, quint16 size) {
            binding.acknowledge(payloadOf({data, data ? std::size_t(size) : 0}),
                                from->DataTimeNs());
        });
        binding.follow(dev);
        return dev;
    }

    HidTestRig hid;
    BoardBinding binding;
};
} // namespace

class TestBoardBinding : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writeIsFramedJournaledAndAcknowledged();
    void unplugEndsTheLentPortAndReplugBindsAgain();
    void lockHeldElsewhereRefusesEveryWrite();
    void outputLengthDecidesTheFrame_data();
    void outputLengthDecidesTheFrame();

private:
    QTemporaryDir m_lockDir;
};

void TestBoardBinding::init() {
    qputenv("TRELLANE_LOCK_DIR", QFile::encodeName(m_lockDir.path()));
}

void TestBoardBinding::cleanup() {
    qunsetenv("TRELLANE_LOCK_DIR");
}

void TestBoardBinding::writeIsFramedJournaledAndAcknowledged() {
    BindingRig rig;
    rig.hid.sim->plug(SimulatedBackend::board());
    QVERIFY(rig.bind("board"));
    QVERIFY(rig.binding.usable());
    QVERIFY(rig.binding.holdsBoard());
    QCOMPARE(rig.binding.identity().board.path, QStringLiteral("sim:board"));

    QSignalSpy acks(&rig.binding.selfTestPort(), &SelfTestPort::acknowledged);
    const Payload image = channelPattern(0x5A);
    HidError error = HidError::fromSystem(99);
    QVERIFY(rig.binding.write(image, error));
    QVERIFY(!error);
    QCOMPARE(rig.hid.sim->writes("sim:board"), QList<QByteArray>{framed(image)});
    // The simulated board answers with the same payload: the port hears it.
    QTRY_COMPARE(acks.size(), 1);
    QCOMPARE(acks.at(0).at(0).value<Payload>(), image);

    const Journal& journal = *rig.binding.journal();
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal.at(0).kind, JournalEvent::Kind::Out);
    QCOMPARE(journal.at(0).data, image);
    QCOMPARE(journal.at(1).kind, JournalEvent::Kind::In);
    QCOMPARE(journal.at(1).data, image);
    QVERIFY(journal.at(0).monotonicUs <= journal.at(1).monotonicUs);
}

void TestBoardBinding::unplugEndsTheLentPortAndReplugBindsAgain() {
    BindingRig rig;
    rig.hid.sim->plug(SimulatedBackend::board());
    HidDevice* bound = rig.bind("board");
    QVERIFY(bound);
    QSignalSpy state(&rig.binding, &BoardBinding::stateChanged);
    rig.binding.setLent(true);
    QCOMPARE(state.size(), 1);
    QSignalSpy lost(&rig.binding.selfTestPort(), &SelfTestPort::lost);

    // Pulled out before any scan noticed: the test's next write ends it as unplugged.
    rig.hid.sim->unplug("sim:board");
    QVERIFY(rig.binding.selfTestPort().sendImage(channelPattern(0x01)));
    QTRY_COMPARE(lost.size(), 1);
    // The owner's scan then lets it go: no write reaches anything.
    HidTestRig::pump();
    rig.hid.ctl->CheckIn(bound);
    rig.binding.lose();
    rig.binding.follow(nullptr);
    QCOMPARE(lost.size(), 2);
    QVERIFY(!rig.binding.usable());
    HidError error;
    QVERIFY(!rig.binding.write(channelPattern(0x02), error));
    QCOMPARE(error.meaning(), HidError::Meaning::DeviceGone);
    rig.binding.setLent(false);

    rig.hid.sim->plug(SimulatedBackend::board());
    HidTestRig::pump();
    QVERIFY(rig.bind("board"));
    QVERIFY(rig.binding.usable());
    QVERIFY(rig.binding.write(channelPattern(0x03), error));
    QCOMPARE(rig.hid.sim->writes("sim:board"), QList<QByteArray>{framed(channelPattern(0x03))});
}

void TestBoardBinding::lockHeldElsewhereRefusesEveryWrite() {
    BoardLock other;
    QCOMPARE(other.tryLock("sim:board"), BoardLock::Result::Taken);
    BindingRig rig;
    rig.hid.sim->plug(SimulatedBackend::board());
    QVERIFY(rig.bind("board"));
    QVERIFY(!rig.binding.holdsBoard());
    QVERIFY(!rig.binding.usable());
    QCOMPARE(rig.binding.lockProblem(),
             QStringLiteral("carte utilisée par tst_boardbinding (pid %1)").arg(getpid()));
    HidError error;
    QVERIFY(!rig.binding.write(channelPattern(0xFF), error));
    QCOMPARE(error.meaning(), HidError::Meaning::Busy);
    QVERIFY(!rig.binding.selfTestPort().sendImage(channelPattern(0xFF)));
    QCOMPARE(rig.binding.selfTestPort().lastWriteError().meaning(), HidError::Meaning::DeviceGone);
    QVERIFY(rig.hid.sim->writes("sim:board").isEmpty());

    // Let go: the binding's own retry takes it.
    QSignalSpy state(&rig.binding, &BoardBinding::stateChanged);
    other.unlock();
    QVERIFY(state.wait());
    rig.binding.follow(rig.binding.device());
    QVERIFY(rig.binding.holdsBoard());
    QVERIFY(rig.binding.lockProblem().isEmpty());
    QVERIFY(rig.binding.write(channelPattern(0x0F), error));
    QCOMPARE(other.tryLock("sim:board"), BoardLock::Result::Held);
}

void TestBoardBinding::outputLengthDecidesTheFrame_data() {
    QTest::addColumn<int>("outputLength");
    QTest::addColumn<int>("written"); // bytes that reach the board; -1: refused
    QTest::newRow("the frame") << 65 << 65;
    QTest::newRow("longer: zeros after") << 80 << 80;
    QTest::newRow("shorter: refused, never cut") << 64 << -1;
    QTest::newRow("none declared") << 0 << -1;
}

void TestBoardBinding::outputLengthDecidesTheFrame() {
    QFETCH(int, outputLength);
    QFETCH(int, written);
    BindingRig rig;
    SimulatedBackend::Device board = SimulatedBackend::board();
    board.caps = HidCaps{65, quint16(outputLength), 0, false};
    rig.hid.sim->plug(board);
    QVERIFY(rig.bind("board"));
    QSignalSpy failed(&rig.binding, &BoardBinding::writeFailed);
    Payload image{};
    image[63] = 0x80;
    HidError error;
    const bool ok = rig.binding.write(image, error);
    QCOMPARE(ok, written > 0);
    const QList<QByteArray> writes = rig.hid.sim->writes("sim:board");
    if (written < 0) {
        QCOMPARE(error.meaning(), HidError::Meaning::BadLength);
        QVERIFY(writes.isEmpty());
        QCOMPARE(failed.size(), 1);
        const Journal& journal = *rig.binding.journal();
        QCOMPARE(journal.at(journal.size() - 1).kind, JournalEvent::Kind::Error);
        return;
    }
    QByteArray expected = framed(image);
    expected.append(QByteArray(written - expected.size(), '\0'));
    QCOMPARE(writes, QList<QByteArray>{expected});
}

QTEST_GUILESS_MAIN(TestBoardBinding)
#include "tst_boardbinding.moc"
