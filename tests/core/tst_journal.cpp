// SPDX-License-Identifier: MIT
// The journal's bound, its count of dropped events, and the channels each event changed.
#include "Journal.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {
// Checks that Journal keeps a bounded run of events, with index 0 the oldest one kept, and that
// each report's changed() lists the channels differing from the previous image of the same kind.
// Out and In therefore have separate baselines, and these outlive both dropping and clear(). The
// tests build images with dataEvent, pass them through append or appendData, then read them back
// with at(), as CSV or as JSON.
JournalEvent dataEvent(JournalEvent::Kind kind, qint64 us, std::initializer_list<int> on) {
    JournalEvent event;
    event.kind = kind;
    event.monotonicUs = us;
    for (int channel : on)
        setChannel(event.data, channel, true);
    return event;
}
} // namespace

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    // The first Out and In are compared with an all-off image. The second Out, {255, 9} after {0,
    // 255}, gives {0, 9}: 0 went off, 9 came on. The last In is compared with {0}, so the
    // unplugging in between did not reset its baseline, or 0 would be listed too. Channels come in
    // ascending order, whatever order they were set in.
    void changedFollowsEachDirection() {
        Journal journal;
        using K = JournalEvent::Kind;
        journal.append(dataEvent(K::Out, 1, {0, 255}));
        journal.append(dataEvent(K::In, 2, {0}));
        journal.append(dataEvent(K::Out, 3, {255, 9}));
        journal.append(JournalEvent{4, K::Unplug, {}, {}, 0, QStringLiteral("sim:board")});
        journal.append(dataEvent(K::In, 5, {0, 255, 9}));
        QCOMPARE(journal.size(), 5);
        QCOMPARE(journal.at(0).changed(), (QList<int>{0, 255}));
        QCOMPARE(journal.at(1).changed(), (QList<int>{0}));
        QCOMPARE(journal.at(2).changed(), (QList<int>{0, 9}));
        QVERIFY(journal.at(3).changed().isEmpty());
        QCOMPARE(journal.at(4).changed(), (QList<int>{9, 255}));
    }

    void boundKeepsTheNewestAndCountsTheRest() {
        Journal journal(3);
        QSignalSpy appended(&journal, &Journal::appended);
        // Event i has only channel i on, so its time and its image both tell which events
        // survived. Eight events in three places drop 0 to 4 and keep 5, 6 and 7, yet appended
        // fires for all eight.
        for (int i = 0; i < 8; ++i)
            journal.append(dataEvent(JournalEvent::Kind::In, i, {i}));
        QCOMPARE(journal.size(), 3);
        QCOMPARE(journal.dropped(), 5);
        QCOMPARE(appended.count(), 8);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(journal.at(i).monotonicUs, 5 + i);
        // Changes are still against the previous image, even one that was dropped.
        QCOMPARE(journal.at(0).changed(), (QList<int>{4, 5}));

        QSignalSpy cleared(&journal, &Journal::cleared);
        journal.clear();
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(journal.size(), 0);
        QCOMPARE(journal.dropped(), 0);
        // clear() empties the list and the dropped count but keeps the last image. Event 7 had
        // channel 7 on, so switching to channel 3 gives {3, 7}, not {3}.
        journal.append(dataEvent(JournalEvent::Kind::In, 9, {3}));
        QCOMPARE(journal.at(0).changed(), (QList<int>{3, 7}));
        QCOMPARE(journal.size(), 1);
    }

    // A report written into the place of an older event keeps nothing of it.
    void appendDataReusesAPlaceCleanly() {
        using K = JournalEvent::Kind;
        // With two places, the two reports overwrite exactly the Plug and Error events, whose text
        // and error code must not show through.
        Journal journal(2);
        journal.append(JournalEvent{1, K::Plug, {}, {}, 0, QStringLiteral("sim:board")});
        journal.append(JournalEvent{2, K::Error, {}, {}, 5, QStringLiteral("lecture : x")});
        journal.appendData(K::In, 3, dataEvent(K::In, 0, {1, 200}).data);
        journal.appendData(K::In, 4, dataEvent(K::In, 0, {200}).data);
        QCOMPARE(journal.dropped(), 2);
        for (int i = 0; i < 2; ++i) {
            const JournalEvent& event = journal.at(i);
            QCOMPARE(event.kind, K::In);
            QCOMPARE(event.monotonicUs, 3 + i);
            QCOMPARE(event.errorCode, 0);
            QVERIFY(event.text.isEmpty());
        }
        QCOMPARE(journal.at(0).changed(), (QList<int>{1, 200}));
        QCOMPARE(journal.at(1).changed(), (QList<int>{1}));
        // changed() names channel 1 without saying which way it went; the image shows it went off
        // while 200 stayed on.
        QVERIFY(channelOn(journal.at(1).data, 200) && !channelOn(journal.at(1).data, 1));
    }

    void defaultCapacity() { QCOMPARE(Journal().capacity(), 100'000); }

    void csvAndJson() {
        Journal journal;
        journal.append(dataEvent(JournalEvent::Kind::Out, 42, {0, 9, 255}));
        journal.append(
            JournalEvent{43, JournalEvent::Kind::Error, {}, {}, 5, QStringLiteral("read")});
        QCOMPARE(JournalEvent::csvHeader(), QStringLiteral("time_us,kind,hex,changed"));
        // Two digits a byte: channel 0 gives 01, channel 9 gives 02 in byte 1, then 29 zero bytes,
        // 80 in byte 31 for channel 255, and 32 more zero bytes. That makes 128 digits for 64
        // bytes.
        const QString hex = "0102" + QString(58, '0') + "80" + QString(64, '0');
        QCOMPARE(journal.at(0).toCsvLine(), "42,out," + hex + ",0 9 255");
        // An event without an image leaves hex and changed empty but keeps the commas. Its code
        // and text are absent from the CSV and appear only in the JSON.
        QCOMPARE(journal.at(1).toCsvLine(), QStringLiteral("43,error,,"));

        const QJsonObject out = journal.at(0).toJson();
        QCOMPARE(out.value("time_us").toInteger(), 42);
        QCOMPARE(out.value("kind").toString(), QStringLiteral("out"));
        QCOMPARE(out.value("hex").toString(), hex);
        QCOMPARE(out.value("changed").toArray(), (QJsonArray{0, 9, 255}));
        const QJsonObject error = journal.at(1).toJson();
        QCOMPARE(error.value("errorCode").toInt(), 5);
        QCOMPARE(error.value("text").toString(), QStringLiteral("read"));
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
