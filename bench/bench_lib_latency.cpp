// SPDX-License-Identifier: MIT
// The set -> acknowledgment round trip through libtrellane's C functions, as trellane-cli
// latency makes it: whole images alternating 0x55 and 0xAA, each waited for. Prints the
// library's latency (write to the reader's arrival stamp) and the caller's own wall time per
// round trip, every sample, as JSON. Run by bench/lib_latency.py in the test machine.
//   bench_lib_latency SELECTOR COUNT
#include "trellane/trellane.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void samples(const char* name, const std::vector<double>& ms, bool last) {
    std::printf("  \"%s\": [", name);
    for (std::size_t i = 0; i < ms.size(); ++i)
        std::printf("%s%.4f", i ? ", " : "", ms[i]);
    std::printf("]%s\n", last ? "" : ",");
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_lib_latency SELECTOR COUNT\n");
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
        const auto started = std::chrono::steady_clock::now();
        if (trellane_set_image(board, image) != TRELLANE_OK ||
            trellane_wait_image(board, image, 1000, &ns) != TRELLANE_OK) {
            ++lost;
            continue;
        }
        const auto took = std::chrono::steady_clock::now() - started;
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
