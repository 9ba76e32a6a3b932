// SPDX-License-Identifier: MIT
// The set -> acknowledgment round trip through libtrellane's C functions, as trellane-cli
// latency makes it: whole images alternating 0x55 and 0xAA, each waited for. Prints the
// library's latency (write to the reader's arrival stamp) and the caller's own wall time per
// round trip, every sample, as JSON. Run by bench/lib_latency.py in the test machine.
//   bench_lib_latency SELECTOR COUNT [MODE]
// MODE says what the caller does besides, to tell the library's cost from the scheduler's:
//   block  set, then wait in trellane_wait_image (the default: what a program does)
//   gap    the same, then 2 ms asleep before the next set: every thread idle at each write
//   busy   the same, but 1 ms of computing between the set and the wait, as a script does
//   poll   set, then trellane_wait_image with timeout 0 again and again: never asleep
#include "trellane/trellane.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

void samples(const char* name, const std::vector<double>& ms, bool last) {
    std::printf("  \"%s\": [", name);
    for (std::size_t i = 0; i < ms.size(); ++i)
        std::printf("%s%.4f", i ? ", " : "", ms[i]);
    std::printf("]%s\n", last ? "" : ",");
}

void computeFor(std::chrono::microseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
    }
}

trellane_status waitPolling(trellane_board* board, const uint8_t* image, int64_t* ns) {
    const auto until = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        const trellane_status status = trellane_wait_image(board, image, 0, ns);
        if (status != TRELLANE_ERROR_TIMEOUT || Clock::now() >= until)
            return status;
    }
}
} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "block";
    if ((argc != 3 && argc != 4) ||
        (mode != "block" && mode != "gap" && mode != "busy" && mode != "poll")) {
        std::fprintf(stderr, "usage: bench_lib_latency SELECTOR COUNT [block|gap|busy|poll]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    trellane_board* board = nullptr;
    if (trellane_open(argv[1], &board) != TRELLANE_OK) {
        std::fprintf(stderr, "bench_lib_latency: %s\n", trellane_last_error());
        return 1;
    }
    std::vector<double> latency, wall;
    int lost = 0;
    for (int round = 0; round < count; ++round) {
        uint8_t image[TRELLANE_IMAGE_BYTES];
        std::memset(image, round % 2 ? 0xAA : 0x55, sizeof image);
        int64_t ns = 0;
        const auto started = Clock::now();
        trellane_status status = trellane_set_image(board, image);
        if (status == TRELLANE_OK && mode == "busy")
            computeFor(std::chrono::milliseconds(1));
        if (status == TRELLANE_OK)
            status = mode == "poll" ? waitPolling(board, image, &ns)
                                    : trellane_wait_image(board, image, 1000, &ns);
        const auto took = Clock::now() - started;
        if (mode == "gap")
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (status != TRELLANE_OK) {
            ++lost;
            continue;
        }
        latency.push_back(double(ns) / 1e6);
        wall.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    trellane_set_image(board, std::vector<uint8_t>(TRELLANE_IMAGE_BYTES).data());
    trellane_close(board);
    if (latency.empty())
        return 1;
    std::printf("{\n  \"lost\": %d,\n", lost);
    samples("latencyMs", latency, false);
    samples("wallMs", wall, true);
    std::printf("}\n");
    return lost == 0 ? 0 : 1;
}
