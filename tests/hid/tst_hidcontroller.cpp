// SPDX-License-Identifier: MIT
// The controller's list, scan, check-out rules and re-entrant handlers, over the simulated
// backend.
#include "HidTestRig.h"

#include <QTest>

#include <cerrno>

// Plugs and unplugs simulated devices, lets the controller scan, and checks the device list, the
// events and the open handles that result. A test that runs code builds its own HidTestRig, so
// nothing carries over between tests. A plug or unplug in rig.sim reaches the controller only at
// the next rig.pump() or DeviceChange(), so lookups with rig.find() come after one of these.
// scan() replays the step scripts from scan_data(), while the other tests call the controller and
// its devices directly. The last three install handlers that call back into the controller while
// it is still scanning or enumerating.
class TestHidController : public QObject {
    Q_OBJECT
private slots:
    void scan_data();
    void scan();
    void unplugEventSeesClosedDevice();
    void checkOutByIndexRules();
    void checkOutByIdRules();
    void checkInRules();
    void deviceCheckOutRules();
    void enumerateOrderAndEarlyStop();
    void enumerateClosesDevicesNotCheckedOut();
    void productNameIsReadOnceAndKept();
    void capsOfUnreadableDescriptorAreZero();
    void writeFileOpensAndFailsSafely();

    // Handlers that call back into the controller.
    void checkInFromUnplugReleasesThatDevice();
    void enumerateHandlerChecksInAnotherDevice();
    void notificationDuringScanIsNotLost();
};

// Steps: "+x" plugs x, "+x@2" plugs x with version 2, "-x" unplugs x, "co:x"/"ci:x" check x
// out/in, "scan" runs pending notifications, "dc" calls DeviceChange(), "clear" clears the log.
void TestHidController::scan_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("list");

    // SkipEmptyParts turns "" into an empty list. Otherwise the split would give one empty string,
    // and rows that expect no events or no devices would never match.
    auto s = [](const char* text) {
        return QString::fromLatin1(text).split(' ', Qt::SkipEmptyParts);
    };
    // Each device gets its own arrival, but the scan ends with a single change, however many
    // devices it found.
    QTest::newRow("first scan lists present devices")
        << s("+a +b scan") << s("arrival:a arrival:b change") << s("a b");
    QTest::newRow("first scan notifies even with no device") << s("scan") << s("change") << s("");
    QTest::newRow("unplug one") << s("+a +b +c scan clear -b scan")
                                << s("unplug:b removal:b change") << s("a c");
    // Removals are expected from the end of the list backwards: c goes before a, although the
    // script unplugs a first.
    QTest::newRow("unplug several, end of list first")
        << s("+a +b +c scan clear -a -c scan") << s("unplug:c removal:c unplug:a removal:a change")
        << s("b");
    // d is plugged before b is unplugged, yet b's events come first, so the order of the steps
    // does not decide the order of the events.
    QTest::newRow("removals before arrivals")
        << s("+a +b +c scan clear +d -b scan") << s("unplug:b removal:b arrival:d change")
        << s("a c d");
    QTest::newRow("arrivals in system order")
        << s("scan clear +d +e +f scan") << s("arrival:d arrival:e arrival:f change") << s("d e f");
    // Unlike the first scan, a later one that finds no difference sends not even a change.
    QTest::newRow("nothing changed, no event") << s("+a scan clear dc") << s("") << s("a");
    // The removal event is sent even though the entry stays; "!" in the expected list marks a
    // device that is listed but unplugged.
    QTest::newRow("checked-out device stays listed unplugged")
        << s("+a +b scan co:b clear -b scan") << s("unplug:b removal:b change") << s("a b!");
    // The events for b went out at the scan before the clear, so its release at check-in adds
    // none.
    QTest::newRow("checking in an unplugged device releases it")
        << s("+a +b scan co:b -b scan clear ci:b") << s("") << s("a");
    // b is still listed and still absent at the last scan. Only a may be reported, or the holder
    // of b would get a second unplug.
    QTest::newRow("an unplugged device is unplugged once")
        << s("+a +b scan co:b -b scan clear -a scan") << s("unplug:a removal:a change") << s("b!");
    // The held entry is not revived. The returning device gets an entry of its own, which gives
    // "a! a".
    QTest::newRow("re-plugged while the old one is checked out")
        << s("+a scan co:a -a scan clear +a scan") << s("arrival:a change") << s("a! a");
    // Both devices have the path sim:a and differ only in version. The path alone therefore does
    // not identify a device, and the old one must go before the new one arrives.
    QTest::newRow("same path, other device")
        << s("+a scan clear +a@2 scan") << s("unplug:a removal:a arrival:a change") << s("a");
}

void TestHidController::scan() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    QFETCH(QStringList, list);

    HidTestRig rig;
    for (const QString& step : steps) {
        if (step == "scan") {
            rig.pump();
        } else if (step == "dc") {
            rig.ctl->DeviceChange();
        } else if (step == "clear") {
            rig.log.clear();
        } else if (step.startsWith('+')) {
            const QStringList parts = step.mid(1).split('@');
            // "+a@2" splits into "a" and "2"; a plain "+a" has no second part, so value() falls
            // back to version 1.
            rig.sim->plug(HidTestRig::device(parts[0], parts.value(1, "1").toUShort()));
        } else if (step.startsWith('-')) {
            rig.sim->unplug("sim:" + step.mid(1));
        } else if (step.startsWith("co:")) {
            HidDevice* dev = rig.find(step.mid(3));
            QVERIFY(dev);
            QVERIFY(dev->CheckOut());
        } else if (step.startsWith("ci:")) {
            HidDevice* dev = rig.find(step.mid(3));
            QVERIFY(dev);
            rig.ctl->CheckIn(dev);
            // CheckIn takes the pointer by reference and nulls it, so the caller is not left
            // holding a device that may have been released.
            QCOMPARE(dev, nullptr);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // A "clear" step empties the log, so events lists only what followed the last one in the
    // script.
    QCOMPARE(rig.log, events);
    QCOMPARE(rig.list(), list);
}

void TestHidController::unplugEventSeesClosedDevice() {
    HidTestRig rig;
    rig.sim->plug(HidTestRig::device("a"));
    rig.pump();
    HidDevice* dev = rig.find("a");
    QVERIFY(dev->CheckOut());
    quint32 written = 0;
    const QByteArray report(65, '\0');
    // The write opens the device. Without a handle open here, the check for zero handles inside
    // the event would prove nothing.
    QVERIFY(dev->WriteFile(report.constData(), 65, written));
    QCOMPARE(rig.sim->openHandles("sim:a"), 1);

    bool seen = false;
    dev->OnUnplug = [&](HidDevice* d) {
        seen = true;
        QVERIFY(!d->IsPluggedIn());
        QCOMPARE(rig.sim->openHandles("sim:a"), 0);
        QCOMPARE(rig.ctl->Count(), 1); // still listed while its events run
    };
    rig.sim->unplug("sim:a");
    rig.pump();
    // Fails the test if the event never ran, in which case the checks inside the handler would
    // have been skipped unnoticed.
    QVERIFY(seen);
}

void TestHidController::checkOutByIndexRules() {
    HidTestRig rig;
    rig.sim->plug(HidTestRig::device("a"));
    rig.sim->plug(HidTestRig::device("b"));
    rig.pump();

    // Starts from a real device, so the checks show that a refused check-out nulls the pointer
    // instead of leaving the old value.
    HidDevice* dev = rig.find("a");
    QVERIFY(!rig.ctl->CheckOutByIndex(dev, -1));
    QCOMPARE(dev, nullptr);
    dev = rig.find("a");
    // With two devices the valid indexes are 0 and 1, so 2 is the first one past the end.
    QVERIFY(!rig.ctl->CheckOutByIndex(dev, 2));
    QCOMPARE(dev, nullptr);

    QVERIFY(rig.ctl->CheckOutByIndex(dev, 1));
    QCOMPARE(dev, rig.find("b"));
    QVERIFY(dev->IsCheckedOut());
    // The index is valid but b is already out, so this refusal comes from the check-out state.
    QVERIFY(!rig.ctl->CheckOutByIndex(dev, 1));
    QCOMPARE(dev, nullptr);
}

void TestHidController::checkOutByIdRules() {
    HidTestRig rig;
    // x is plugged first and has its own IDs, while a and b share 0x1000/0x0002. A search that
    // ignored the IDs would return x.
    auto other = HidTestRig::device("x");
    other.vendorId = 0x2222;
    other.productId = 0x0005;
    rig.sim->plug(other);
    rig.sim->plug(HidTestRig::device("a"));
    rig.sim->plug(HidTestRig::device("b"));
    rig.pump();

    HidDevice* dev = nullptr;
    QVERIFY(rig.ctl->CheckOutByID(dev, 0x1000, 0x0002));
    QCOMPARE(HidTestRig::name(dev), "a");
    // -1 matches any vendor. a also fits but is already out, so the search moves on to b.
    QVERIFY(rig.ctl->CheckOutByID(dev, -1, 0x0002));
    QCOMPARE(HidTestRig::name(dev), "b");
    // Both devices of vendor 0x1000 are out by now, and x belongs to vendor 0x2222, so nothing is
    // left to match.
    QVERIFY(!rig.ctl->CheckOutByID(dev, 0x1000, -1));
    QCOMPARE(dev, nullptr);
    QVERIFY(!rig.ctl->CheckOutByID(dev, 0x1000, 0x0003));
    // With both IDs open, the first device still free is taken, which is x.
    QVERIFY(rig.ctl->CheckOutByID(dev, -1, -1));
    QCOMPARE(HidTestRig::name(dev), "x");
    QVERIFY(!rig.ctl->CheckOutByID(dev, -1, -1));
    QCOMPARE(dev, nullptr);
}

void TestHidController::checkInRules() {
    HidTestRig rig;
    rig.sim->plug(HidTestRig::device("a"));
    rig.pump();

    HidDevice* none = nullptr;
    rig.ctl->CheckIn(none); // nothing to do
    QCOMPARE(rig.ctl->Count(), 1);

    HidDevice* dev = nullptr;
    QVERIFY(rig.ctl->CheckOutByIndex(dev, 0));
    quint32 written = 0;
    QVERIFY(dev->WriteFile(QByteArray(65, '\0').constData(), 65, written));
    // Keeps a second pointer because CheckIn nulls dev. It stays valid here, as a plugged device
    // remains listed after check-in.
    HidDevice* held = dev;
    rig.ctl->CheckIn(dev);
    QCOMPARE(dev, nullptr);
    QVERIFY(!held->IsCheckedOut());
    QCOMPARE(rig.ctl->Count(), 1);
    QCOMPARE(rig.sim->openHandles("sim:a"), 0); // closed

    // A second check-in through a stale copy of a released device's reference is harmless.
    QVERIFY(rig.ctl->CheckOutByIndex(dev, 0));
    // CheckIn nulls only the variable it is given, so this copy keeps the old address after the
    // device is released.
    HidDevice* copy = dev;
    rig.sim->unplug("sim:a");
    rig.pump();
    QCOMPARE(rig.list(), QStringList{"a!"});
    // Checking in an unplugged device drops it from the list, unlike the plugged one above, which
    // stayed.
    rig.ctl->CheckIn(dev);
    QCOMPARE(rig.ctl->Count(), 0);
    rig.ctl->CheckIn(copy); // only compared, never used
    QCOMPARE(copy, nullptr);
}

void TestHidController::deviceCheckOutRules() {
    HidTestRig rig;
    rig.sim->plug(HidTestRig::device("a"));
    rig.pump();
    HidDevice* dev = rig.find("a");
    QVERIFY(dev->CheckOut());
    QVERIFY(!dev->CheckOut());
    rig.sim->unplug("sim:a");
    rig.pump();
    HidDevice* held = dev;
    // Nulls held but not dev, which must not be used from here on because the device has left the
    // list.
    rig.ctl->CheckIn(held);
    QCOMPARE(rig.ctl->Count(), 0);

    rig.sim->plug(HidTestRig::device("b"));
    rig.pump();
    HidDevice* b = rig.find("b");
    QVERIFY(b->CheckOut());
    rig.sim->unplug("sim:b");
    rig.pump();
    HidDevice* b2 = b;
    rig.ctl->CheckIn(b2); // released
    rig.sim->plug(HidTestRig::device("c"));
    rig.pump();
    HidDevice* c = rig.find("c");
    QVERIFY(c->CheckOut());
    rig.ctl->CheckIn(c);
    // Looks the device up again, since CheckIn has nulled c.
    QVERIFY(rig.find("c")->CheckOut()); // checked in while plugged: can go out again
}

void TestHidController::enumerateOrderAndEarlyStop() {
    HidTestRig rig;
    for (const char* n : {"a", "b", "c", "d"})
        rig.sim->plug(HidTestRig::device(n));
    rig.pump();
    HidDevice* b = rig.find("b");
    // Checked out before the unplug, or the scan would remove b and leave no gap to test.
    QVERIFY(b->CheckOut());
    rig.sim->unplug("sim:b"); // stays listed, unplugged: skipped
    rig.pump();

    QStringList visits;
    rig.ctl->OnEnumerate = [&](HidDevice* dev, int idx) {
        visits << QString("%1:%2").arg(HidTestRig::name(dev)).arg(idx);
        return true;
    };
    rig.ctl->Enumerate();
    // The index is the position in the list, not a count of visits: the skipped b still occupies
    // 1, so c is reported as 2.
    QCOMPARE(visits, (QStringList{"a:0", "c:2", "d:3"}));

    visits.clear();
    rig.ctl->OnEnumerate = [&](HidDevice* dev, int idx) {
        visits << QString("%1:%2").arg(HidTestRig::name(dev)).arg(idx);
        // Returning false ends the enumeration after the current device: c at index 2 is still
        // visited, d at 3 is not.
        return idx < 2;
    };
    rig.ctl->Enumerate();
    QCOMPARE(visits, (QStringList{"a:0", "c:2"}));

    rig.ctl->OnEnumerate = nullptr;
    rig.ctl->Enumerate(); // an empty handler is not called
}

void TestHidController::enumerateClosesDevicesNotCheckedOut() {
    HidTestRig rig;
    rig.sim->plug(HidTestRig::device("a"));
    rig.sim->plug(HidTestRig::device("b"));
    rig.pump();
    quint32 written = 0;
    const QByteArray report(65, '\0');
    // A write works without a check-out and leaves a handle open, which Enumerate() is then
    // expected to close.
    QVERIFY(rig.find("a")->WriteFile(report.constData(), 65, written));
    QVERIFY(rig.find("b")->CheckOut());
    QVERIFY(rig.find("b")->WriteFile(report.constData(), 65, written));

    rig.ctl->Enumerate();
    QCOMPARE(rig.sim->openHandles("sim:a"), 0);
    // b is checked out, so its holder keeps the open handle.
    QCOMPARE(rig.sim->openHandles("sim:b"), 1);
}

void TestHidController::productNameIsReadOnceAndKept() {
    HidTestRig rig;
    auto noName = HidTestRig::device("n");
    noName.productString = std::nullopt;
    rig.sim->plug(HidTestRig::device("a"));
    rig.sim->plug(noName);
    rig.pump();
    // The scan itself does not read the product string; the first ProductName() call does.
    QCOMPARE(rig.sim->productStringReads("sim:a"), 0);
    HidDevice* a = rig.find("a");
    QCOMPARE(a->ProductName(), "Device a");
    // Changing the string at the source shows that the next call answers from the stored name.
    rig.sim->setProductString("sim:a", "Changed");
    QCOMPARE(a->ProductName(), "Device a");
    QCOMPARE(rig.sim->productStringReads("sim:a"), 1);
    QCOMPARE(rig.find("n")->ProductName(), QString());
    QCOMPARE(rig.find("n")->ProductName(), QString());
    // A failed read is remembered as well: two calls returned an empty name, but the device was
    // asked once.
    QCOMPARE(rig.sim->productStringReads("sim:n"), 1);

    const HidAttributes& attr = a->Attributes();
    QCOMPARE(attr.Size, 12u);
    QCOMPARE(attr.VendorID, 0x1000);
    QCOMPARE(attr.ProductID, 0x0002);
    QCOMPARE(attr.VersionNumber, 1);
}

void TestHidController::capsOfUnreadableDescriptorAreZero() {
    HidTestRig rig;
    auto dev = HidTestRig::device("a");
    dev.caps = std::nullopt;
    rig.sim->plug(dev);
    rig.sim->plug(SimulatedBackend::board());
    rig.pump();
    QCOMPARE(rig.find("a")->Caps().InputReportByteLength, 0);
    QCOMPARE(rig.find("a")->Caps().OutputReportByteLength, 0);
    // The board beside it reports real lengths, so the zeros above come from the missing
    // descriptor.
    QCOMPARE(rig.find("board")->Caps().InputReportByteLength, 65);
    QCOMPARE(rig.find("board")->Caps().OutputReportByteLength, 65);
}

void TestHidController::writeFileOpensAndFailsSafely() {
    HidTestRig rig;
    rig.sim->plug(SimulatedBackend::board());
    rig.pump();
    HidDevice* dev = nullptr;
    QVERIFY(rig.ctl->CheckOutByID(dev, 0x1234, 0x0001));

    QByteArray report(65, '\0');
    // A byte other than zero makes the comparison with the recorded write cover the content as
    // well as the length.
    report[3] = 0x02;
    // Both outputs start at 99, so a successful write has to set the count and clear the error
    // itself.
    quint32 written = 99;
    HidError error = HidError::fromSystem(99);
    QVERIFY(dev->WriteFile(report.constData(), quint32(report.size()), written, &error));
    QCOMPARE(written, 65u);
    QVERIFY(!error);
    QCOMPARE(rig.sim->writes("sim:board"), QList<QByteArray>{report});

    // Every failure says why, with the system's code.
    QVERIFY(!dev->WriteFile(nullptr, 65, written, &error));
    // A failed write resets the count, which still held 65 from the write before.
    QCOMPARE(written, 0u);
    QCOMPARE(error.code(), quint32(EINVAL));
    QVERIFY(!dev->WriteFile(report.constData(), 0, written, &error));
    QCOMPARE(error.code(), quint32(EMSGSIZE));
    rig.sim->setWriteError("sim:board", 5);
    QVERIFY(!dev->WriteFile(report.constData(), 65, written, &error));
    QCOMPARE(error.code(), 5u);
    rig.sim->setWriteError("sim:board", 0);

    // The open error matters only when a handle is opened, so the check-in below must first close
    // the one in use.
    rig.sim->setOpenError("sim:board", SimulatedBackend::ErrorAccess);
    rig.ctl->CheckIn(dev); // closes
    // Check-out succeeds even though the device refuses to open; the refusal shows up at the
    // write.
    QVERIFY(rig.ctl->CheckOutByID(dev, 0x1234, 0x0001));
    written = 99;
    QVERIFY(!dev->WriteFile(report.constData(), 65, written, &error));
    QCOMPARE(written, 0u);
    QCOMPARE(error.meaning(), HidError::Meaning::AccessDenied);
    rig.sim->setOpenError("sim:board", 0);

    // Gone before the scan noticed: the open handle's write fails as hidraw's does.
    QVERIFY(dev->WriteFile(report.constData(), 65, written, &error));
    // No pump follows yet, so the controller still takes the device as plugged in and the write
    // goes to the open handle.
    rig.sim->unplug("sim:board");
    QVERIFY(!dev->WriteFile(report.constData(), 65, written, &error));
    QCOMPARE(error.meaning(), HidError::Meaning::DeviceGone);
    // The scan marks the device unplugged, and from then on a write fails with ENODEV.
    rig.pump();
    QVERIFY(!dev->WriteFile(report.constData(), 65, written, &error));
    QCOMPARE(written, 0u);
    QCOMPARE(error.code(), quint32(ENODEV));
    // Only the first write and the one after access was restored are recorded; failed writes leave
    // no trace.
    QCOMPARE(rig.sim->writes("sim:board").size(), 2);
    rig.ctl->CheckIn(dev);
}

void TestHidController::checkInFromUnplugReleasesThatDevice() {
    HidTestRig rig;
    rig.sim->plug(HidTestRig::device("a"));
    rig.sim->plug(HidTestRig::device("b"));
    rig.pump();
    HidDevice* bound = rig.find("b");
    QVERIFY(bound->CheckOut());

    QStringList seen;
    bound->OnUnplug = [&](HidDevice* dev) {
        seen << "unplug";
        // The device is already unplugged at this point, so the check-in releases it in the middle
        // of its own event. It nulls bound, but dev must stay usable until the events are over.
        rig.ctl->CheckIn(bound);
        QCOMPARE(bound, nullptr);
        QVERIFY(!dev->IsPluggedIn());
    };
    // Runs after the device was released: it must still be safe to look at.
    rig.ctl->OnRemoval = [&](HidDevice* dev) {
        seen << "removal:" + HidTestRig::name(dev);
        QVERIFY(!dev->IsPluggedIn());
        QVERIFY(!dev->IsCheckedOut());
        QCOMPARE(dev->Attributes().VendorID, 0x1000);
    };
    rig.sim->unplug("sim:b");
    rig.pump();
    // The removal event still follows, although the handler took the device off the list before it
    // was sent.
    QCOMPARE(seen, (QStringList{"unplug", "removal:b"}));
    QCOMPARE(rig.list(), QStringList{"a"});
}

void TestHidController::enumerateHandlerChecksInAnotherDevice() {
    HidTestRig rig;
    for (const char* n : {"a", "b", "c"})
        rig.sim->plug(HidTestRig::device(n));
    rig.pump();
    HidDevice* b = rig.find("b");
    QVERIFY(b->CheckOut());
    rig.sim->unplug("sim:b");
    rig.pump();

    QStringList visits;
    rig.ctl->OnEnumerate = [&](HidDevice* dev, int idx) {
        visits << QString("%1:%2").arg(HidTestRig::name(dev)).arg(idx);
        // The first call releases b and nulls the pointer, so the call made for c passes null and
        // does nothing.
        rig.ctl->CheckIn(b); // released: the list shifts under the enumeration
        return true;
    };
    rig.ctl->Enumerate();
    // c is reported at 1, its place after b has gone, and is neither skipped nor visited twice.
    QCOMPARE(visits, (QStringList{"a:0", "c:1"}));
    QCOMPARE(rig.list(), (QStringList{"a", "c"}));
}

void TestHidController::notificationDuringScanIsNotLost() {
    HidTestRig rig;
    // Uses up the first scan, which sends a change even with no device, so the log below starts
    // with a's arrival.
    rig.pump();
    rig.log.clear();
    // Without this flag the arrival of b would plug b and ask for another scan again.
    bool once = true;
    rig.ctl->OnArrival = [&](HidDevice* dev) {
        rig.log << "arrival:" + HidTestRig::name(dev);
        if (once) {
            once = false;
            rig.sim->plug(HidTestRig::device("b"));
            QCoreApplication::processEvents(); // the notification reaches a running scan
            rig.ctl->DeviceChange();           // as does a direct call
        }
    };
    rig.sim->plug(HidTestRig::device("a"));
    rig.pump();
    // The running scan finishes with its own change before b is reported. The notification and the
    // direct call together lead to one further change, not two.
    QCOMPARE(rig.log, (QStringList{"arrival:a", "change", "arrival:b", "change"}));
    QCOMPARE(rig.list(), (QStringList{"a", "b"}));
}

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestHidController)
#include "tst_hidcontroller.moc"
