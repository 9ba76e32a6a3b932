// SPDX-License-Identifier: MIT
// A Qt program with its own application object that loads libtrellane: the library then runs
// its loop on a thread beside the program's, and the program's own loop keeps running while
// it calls in, from its main thread and from another.
//   qt_host                 no board present: the failures, and the list
//   qt_host SELECTOR        set and wait rounds on that board
// Prints PASS or FAIL per check; exits 1 when any failed.
#include "trellane/trellane.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {
int g_failures = 0; // this program's own tally, as the C test's

void check(bool condition, const char* what, const char* detail = nullptr) {
    std::printf("%s: %s%s%s\n", condition ? "PASS" : "FAIL", what, detail ? ": " : "",
                detail ? detail : "");
    std::fflush(stdout);
    if (!condition)
        ++g_failures;
}

bool roundTrips(trellane_board* board, int rounds, int offset) {
    for (int round = 0; round < rounds; ++round) {
        uint8_t image[TRELLANE_IMAGE_BYTES] = {};
        image[(round + offset) % TRELLANE_IMAGE_BYTES] = uint8_t(1 + round);
        if (trellane_set_image(board, image) != TRELLANE_OK ||
            trellane_wait_image(board, image, 2000, nullptr) != TRELLANE_OK)
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QCoreApplication* own = &app;
    const QStringList arguments = app.arguments();
    const QByteArray selector = arguments.size() > 1 ? arguments[1].toUtf8() : QByteArray();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);

    QTimer::singleShot(20, [&] {
        char* json = nullptr;
        check(trellane_list_json(&json) == TRELLANE_OK && json && json[0] == '[',
              "the list from the program's main thread");
        trellane_free(json);
        if (selector.isEmpty()) {
            trellane_board* board = nullptr;
            const trellane_status status = trellane_open("serial:NONE", &board);
            check(status == TRELLANE_ERROR_NOT_FOUND, "no such board", trellane_last_error());
        } else {
            trellane_board* board = nullptr;
            const trellane_status status = trellane_open(selector.constData(), &board);
            check(status == TRELLANE_OK, "open", trellane_last_error());
            if (board) {
                check(roundTrips(board, 50, 0), "round trips from the main thread");
                bool fromThread = false;
                std::thread other([&] { fromThread = roundTrips(board, 50, 7); });
                other.join();
                check(fromThread, "round trips from another thread");
                trellane_close(board);
            }
        }
        const int before = ticks;
        // The program's loop still runs its timers, and its application object is its own.
        QTimer::singleShot(200, [&, before] {
            check(ticks > before + 5, "the program's own timer keeps firing");
            check(QCoreApplication::instance() == own, "the application object is the program's");
            app.exit(g_failures == 0 ? 0 : 1);
        });
    });
    return app.exec();
}
