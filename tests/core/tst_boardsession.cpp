// SPDX-License-Identifier: MIT
// BoardSession over the simulated backend: which board a selector chooses, acknowledgments and
// their timestamps, and following the same board through unplugging and plugging back.
#include "BoardSession.h"
#include "SimulatedBackend.h"

#include <QSignalSpy>
#include <QTest>

namespace {
SimulatedBackend::Device board(const QString& name, const QString& serial, const QString& port) {
    SimulatedBackend::Device device = SimulatedBackend::board("sim:" + name);
    device.serialNumber = serial;
    device.physicalPort = port;
    return device;
}

// Its ids and product are not the board's, so it is listed but must not be chosen. Its path is
// what the "not a board" row selects.
SimulatedBackend::Device otherDevice() {
    SimulatedBackend::Device device;
    device.path = QStringLiteral("sim:mouse");
    device.vendorId = 0x046d;
    device.productId = 0xc077;
    device.productString = QStringLiteral("USB Optical Mouse");
    return device;
}

// The empty braces zero the payload first, so exactly the listed channels are on. Channel c sits
// in byte c / 8, bit c % 8: 77 is bit 5 of byte 9, 255 is bit 7 of byte 31.
Payload imageOf(std::initializer_list<int> on) {
    Payload image{};
    for (int channel : on)
        setChannel(image, channel, true);
    return image;
}

using Failure = BoardSession::Failure;
} // namespace

class TestBoardSession : public QObject {
    Q_OBJECT
private slots:
    // The names in "plugged" are shorthand that selection() turns into devices, so the serials and
    // ports in the selectors must match the ones given there. "chosen" is compared only where the
    // failure is None.
    void selection_data() {
        QTest::addColumn<QStringList>("plugged");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("chosen");
        // The mouse must not count as a second candidate, or this would end as SeveralBoards.
        QTest::newRow("the only board")
            << QStringList{"a", "mouse"} << "" << Failure::None << "sim:a";
        QTest::newRow("no board") << QStringList{"mouse"} << "" << Failure::NoBoard << "";
        QTest::newRow("several boards")
            << QStringList{"a", "b"} << "" << Failure::SeveralBoards << "";
        QTest::newRow("path") << QStringList{"a", "b"} << "sim:b" << Failure::None << "sim:b";
        QTest::newRow("serial") << QStringList{"a", "b"} << "serial:B2" << Failure::None << "sim:b";
        // The port itself contains colons, so only the first one may end the "port:" prefix.
        QTest::newRow("port") << QStringList{"a", "b"} << "port:pci-0000:00:14.0-usb-0:1:1.0"
                              << Failure::None << "sim:a";
        QTest::newRow("unknown path")
            << QStringList{"a"} << "sim:zz" << Failure::NoSuchDevice << "";
        QTest::newRow("unknown serial")
            << QStringList{"a", "b"} << "serial:C3" << Failure::NoSuchDevice << "";
        // A selector that fits two boards is refused rather than settled by taking the first
        // match.
        QTest::newRow("serial shared by two")
            << QStringList{"a", "a2"} << "serial:A1" << Failure::SeveralBoards << "";
        // The path does exist here, so the answer must differ from NoSuchDevice.
        QTest::newRow("not a board")
            << QStringList{"a", "mouse"} << "sim:mouse" << Failure::NotABoard << "";
    }

    void selection() {
        QFETCH(QStringList, plugged);
        QFETCH(QString, selector);
        QFETCH(Failure, failure);
        QFETCH(QString, chosen);
        SimulatedBackend sim;
        // a2 repeats the serial of a on another port, which is what makes a serial ambiguous. A
        // name not tested for here becomes board b.
        for (const QString& name : plugged) {
            if (name == "mouse")
                sim.plug(otherDevice());
            else if (name == "a")
                sim.plug(board("a", "A1", "pci-0000:00:14.0-usb-0:1:1.0"));
            else if (name == "a2")
                sim.plug(board("a2", "A1", "pci-0000:00:14.0-usb-0:2:1.0"));
            else
                sim.plug(board("b", "B2", "pci-0000:00:14.0-usb-0:3:1.0"));
        }
        BoardSession session(sim);
        QCOMPARE(session.open(selector), failure == Failure::None);
        QCOMPARE(session.failure(), failure);
        // A failed open must not leave the session looking connected.
        QCOMPARE(session.isPluggedIn(), failure == Failure::None);
        if (failure == Failure::None) {
            QCOMPARE(session.board().path, chosen);
            QVERIFY(session.board().isBoard);
        }
    }

    void accessDeniedIsTold() {
        SimulatedBackend sim;
        sim.plug(board("a", "A1", ""));
        // The board stays plugged in and only opening it fails, so the session must report
        // AccessDenied and not NoBoard. The backend's own error stays readable through error().
        sim.setOpenError("sim:a", SimulatedBackend::ErrorAccess);
        BoardSession session(sim);
        QVERIFY(!session.open(""));
        QCOMPARE(session.failure(), Failure::AccessDenied);
        QCOMPARE(session.error().meaning(), HidError::Meaning::AccessDenied);
    }

    // Listing needs no session and does not filter: devices that are not boards come back too,
    // told apart by isBoard.
    void listsEveryDevice() {
        SimulatedBackend sim;
        sim.plug(board("a", "A1", "port-a"));
        sim.plug(otherDevice());
        const QList<DeviceEntry> entries = BoardSession::listDevices(sim);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].serialNumber, QStringLiteral("A1"));
        QCOMPARE(entries[0].physicalPort, QStringLiteral("port-a"));
        QCOMPARE(entries[0].product, QStringLiteral("Veltrac USB 256 voies"));
        QCOMPARE(entries[0].versionNumber, quint16(0x0100));
        QVERIFY(entries[0].isBoard);
        QVERIFY(!entries[1].isBoard);
    }

    void acknowledgmentsAreStampedAfterTheWrite() {
        SimulatedBackend sim;
        sim.plug(board("a", "A1", "p"));
        BoardSession session(sim);
        QVERIFY(session.open(""));
        // Both spies come before send(). QSignalSpy::wait() counts only signals that arrive while
        // it waits, so the test also relies on the acknowledgment coming later from the event
        // loop, not from inside send().
        QSignalSpy sent(&session, &BoardSession::sent);
        QSignalSpy acks(&session, &BoardSession::acknowledged);
        const Payload image = imageOf({0, 77, 255});
        QVERIFY(session.send(image));
        QVERIFY(acks.wait(2000));
        // The write is 65 bytes: a zero report number, then the 64 payload bytes unchanged.
        QCOMPARE(sim.writes("sim:a").value(0),
                 QByteArray(1, '\0') +
                     QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size())));
        QCOMPARE(acks.at(0).at(0).value<Payload>(), image);
        const qint64 sentNs = sent.at(0).at(1).toLongLong();
        const qint64 ackNs = acks.at(0).at(1).toLongLong();
        // Both stamps are compared with nowNs(), so they must come from the same clock. An equal
        // stamp is accepted, since the clock may not advance between two readings.
        QVERIFY(sentNs <= ackNs);
        QVERIFY(ackNs <= BoardSession::nowNs());
    }

    void outputLengthDecidesTheFrame_data() {
        QTest::addColumn<int>("outputLength");
        QTest::addColumn<int>("written"); // bytes that reach the board; -1: refused
        // 65 is the report number plus the 64 payload bytes, so nothing is added. At 80, 15 zeros
        // follow; at 64 the last payload byte would not fit, so the whole write is refused.
        QTest::newRow("the frame") << 65 << 65;
        QTest::newRow("longer: zeros after") << 80 << 80;
        QTest::newRow("shorter: refused, never cut") << 64 << -1;
        QTest::newRow("none declared") << 0 << -1;
    }

    void outputLengthDecidesTheFrame() {
        QFETCH(int, outputLength);
        QFETCH(int, written);
        SimulatedBackend sim;
        SimulatedBackend::Device device = board("a", "A1", "p");
        // The capabilities are set before plugging, and only the output length varies between
        // rows.
        device.caps = HidCaps{65, quint16(outputLength), 0, false};
        sim.plug(device);
        BoardSession session(sim);
        QVERIFY(session.open(""));
        QSignalSpy sent(&session, &BoardSession::sent);
        const Payload image = imageOf({255});
        QCOMPARE(session.send(image), written > 0);
        const QList<QByteArray> writes = sim.writes("sim:a");
        // A refusal leaves no trace: nothing written, no sent signal, and the session stays
        // plugged in because a bad length says nothing about the board's presence.
        if (written < 0) {
            QCOMPARE(session.error().meaning(), HidError::Meaning::BadLength);
            QVERIFY(writes.isEmpty());
            QCOMPARE(sent.size(), 0);
            QVERIFY(session.isPluggedIn());
            return;
        }
        QByteArray expected =
            QByteArray(1, '\0') + QByteArray(reinterpret_cast<const char*>(image.data()), 64);
        // Pads up to the declared length: 80 - 65 gives 15 zeros, and 65 - 65 appends nothing.
        expected.append(QByteArray(written - expected.size(), '\0'));
        QCOMPARE(writes, QList<QByteArray>{expected});
    }

    void shortReportIsZeroFilled() {
        SimulatedBackend sim;
        sim.plug(board("a", "A1", "p"));
        BoardSession session(sim);
        QVERIFY(session.open(""));
        QSignalSpy acks(&session, &BoardSession::acknowledged);
        // The length must be given because the data begins with a zero byte, which would otherwise
        // end the string at once. That first byte is the report number and is stripped, so 0x11
        // lands in payload byte 0 and bytes 3 to 63 read as zero. No send() is needed for a report
        // to be announced.
        QVERIFY(sim.pushInput("sim:a", QByteArray("\x00\x11\x22\x33", 4)));
        QVERIFY(acks.wait(2000));
        Payload expected{};
        expected[0] = 0x11;
        expected[1] = 0x22;
        expected[2] = 0x33;
        QCOMPARE(acks.at(0).at(0).value<Payload>(), expected);
    }

    void followsTheSameBoardBack_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("backAt");
        // Serial and port are the same but the path is new, so the session must not depend on the
        // old path to recognise the board.
        QTest::newRow("new node name") << "A1"
                                       << "p1"
                                       << "sim:a-again";
        QTest::newRow("same node name") << "A1"
                                        << "p1"
                                        << "sim:a";
        QTest::newRow("no serial nor port, same path") << ""
                                                       << ""
                                                       << "sim:a";
    }

    void followsTheSameBoardBack() {
        QFETCH(QString, serial);
        QFETCH(QString, port);
        QFETCH(QString, backAt);
        SimulatedBackend sim;
        sim.plug(board("a", serial, port));
        BoardSession session(sim);
        QVERIFY(session.open(""));
        QSignalSpy unplugged(&session, &BoardSession::unplugged);
        QSignalSpy replugged(&session, &BoardSession::replugged);

        sim.unplug("sim:a");
        // The loss is noticed asynchronously, so the count is polled. Afterwards the session
        // object stays alive but refuses to send until its board is back.
        QTRY_COMPARE(unplugged.count(), 1);
        QVERIFY(!session.isPluggedIn());
        QVERIFY(!session.send(Payload{}));

        // Another board is not ours, even on the same port.
        SimulatedBackend::Device stranger = board("b", "B2", port);
        sim.plug(stranger);
        // Without this, the zero below would be checked before the scan had run and would prove
        // nothing.
        QCoreApplication::sendPostedEvents(); // the plug's notice was posted: its scan runs
        QCOMPARE(replugged.count(), 0);
        sim.unplug("sim:b");

        // The name "x" only builds a path that the next line replaces. What identifies the board
        // is the serial, the port and backAt.
        SimulatedBackend::Device back = board("x", serial, port);
        back.path = backAt;
        sim.plug(back);
        QTRY_COMPARE(replugged.count(), 1);
        QCOMPARE(session.board().path, backAt);
        // A full round trip shows that the returned board was reopened for writing and reading,
        // not merely recognised.
        QSignalSpy acks(&session, &BoardSession::acknowledged);
        QVERIFY(session.send(imageOf({3})));
        QVERIFY(acks.wait(2000));
        QCOMPARE(acks.at(0).at(0).value<Payload>(), imageOf({3}));
    }

    void replugOverTheLiveNode() {
        // The same node name comes back before anyone saw it go: the reader's EIO tells.
        SimulatedBackend sim;
        sim.plug(board("a", "A1", "p1"));
        BoardSession session(sim);
        QVERIFY(session.open(""));
        QSignalSpy unplugged(&session, &BoardSession::unplugged);
        QSignalSpy replugged(&session, &BoardSession::replugged);
        // Plugging at a path already in use replaces the node, with no unplug() call to announce
        // the loss.
        sim.plug(board("a", "A1", "p1"));
        // Waiting for replugged first means the loss must already have been told by then:
        // listeners still get exactly one unplugged for the one replugged.
        QTRY_COMPARE(replugged.count(), 1);
        QCOMPARE(unplugged.count(), 1);
        QVERIFY(session.isPluggedIn());
    }

    void readErrorOfAPresentBoardIsTold() {
        SimulatedBackend sim;
        sim.plug(board("a", "A1", "p1"));
        BoardSession session(sim);
        QVERIFY(session.open(""));
        QSignalSpy errors(&session, &BoardSession::readError);
        QSignalSpy unplugged(&session, &BoardSession::unplugged);
        // The device stays in the backend, so this error must be passed on with its code and must
        // not be taken for an unplugging.
        sim.injectReadError("sim:a", 71); // EPROTO
        QVERIFY(errors.wait(2000));
        QCOMPARE(errors.at(0).at(0).value<HidError>().code(), 71u);
        QCOMPARE(unplugged.count(), 0);
        QVERIFY(session.isPluggedIn());
    }
};

// The waits and posted events need an application object with an event loop, but no GUI.
QTEST_GUILESS_MAIN(TestBoardSession)
#include "tst_boardsession.moc"
