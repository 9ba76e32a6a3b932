// SPDX-License-Identifier: MIT
#pragma once

#include "BoardSession.h"
#include "BoardSessionPort.h"
#include "SelfTest.h"
#include "SimulatedBackend.h"

#include <QSignalSpy>
#include <QTest>

// A simulated board opened through a BoardSession, and a self-test on it.
struct SelfTestRig {
    explicit SelfTestRig(const BoardFaults& faults = {}) {
        sim.plug(SimulatedBackend::board(path));
        sim.setBoardFaults(path, faults);
        // A constructor cannot end the test function, and every test here needs the board:
        // without it the program stops rather than testing nothing.
        if (!session.open(""))
            qFatal("SelfTestRig: the simulated board did not open");
    }

    // Runs a test to its end; the result is in `result`.
    void run(const SelfTestOptions& options, int waitMs = 120'000) {
        test = std::make_unique<SelfTest>(port, options);
        QSignalSpy done(test.get(), &SelfTest::finished);
        test->start();
        QVERIFY(done.count() == 1 || done.wait(waitMs));
        result = done.at(0).at(0).value<SelfTestResult>();
    }

    // The payloads written, without their report ID.
    QList<Payload> writtenImages() const {
        QList<Payload> images;
        for (const QByteArray& report : sim.writes(path)) {
            Payload image{};
            std::copy_n(report.constData() + 1, std::min<qsizetype>(64, report.size() - 1),
                        image.begin());
            images.append(image);
        }
        return images;
    }

    const QString path = QStringLiteral("sim:board");
    SimulatedBackend sim;
    BoardSession session{sim};
    BoardSessionPort port{session};
    std::unique_ptr<SelfTest> test;
    SelfTestResult result;
};
