#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and runs every test: once plainly (then the Debian
# package), once under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellane_install "${TRELLANE_BUILD_DEPS[@]}" "${TRELLANE_TEST_DEPS[@]}"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

build_and_test() { # folder, ctest args..., -- cmake args...
    local dir=$1; shift
    local ctest_args=() cmake_args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    cmake_args=("$@")
    echo "=== $dir"
    # Every option on every configure: a folder left by run.sh (tests off) or by an earlier
    # run with other options is set back to what this stage tests.
    cmake -S . -B "$dir" -G Ninja -DTRELLANE_TESTS=ON -DTRELLANE_FUZZ=OFF "${cmake_args[@]}"
    cmake --build "$dir" -j "$jobs"
    # A stage that finds no test fails: green must mean that tests ran.
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "${ctest_args[@]}"
}

build_and_test build -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLANE_SANITIZE= -DTRELLANE_BENCH=ON
# The Debian package from the plain build: installed, started, removed (as root only).
bash scripts/package-test.sh build

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The window's soak in the virtual machine runs in the plain stage only: it takes minutes
# (8 to 14 on a heavily loaded 2-core machine), and the whole run must stay under 20.
build_and_test build-asan -E '^e2e_window_soak$' -- -DCMAKE_BUILD_TYPE=Debug \
    "-DTRELLANE_SANITIZE=address;undefined" -DTRELLANE_BENCH=OFF

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
build_and_test build-tsan -L threads -- -DCMAKE_BUILD_TYPE=Debug -DTRELLANE_SANITIZE=thread \
    -DTRELLANE_BENCH=OFF

# The report-descriptor parser takes bytes from any device: fuzz it for a bounded time, with
# clang's libFuzzer under AddressSanitizer + UndefinedBehaviorSanitizer.
echo "=== build-fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRELLANE_TESTS=ON -DTRELLANE_FUZZ=ON -DTRELLANE_BENCH=OFF -DTRELLANE_SANITIZE=
cmake --build build-fuzz -j "$jobs" --target report_descriptor_fuzz
mkdir -p build-fuzz/corpus
build-fuzz/bin/report_descriptor_fuzz -max_total_time="${TRELLANE_FUZZ_SECONDS:-60}" \
    -print_final_stats=1 build-fuzz/corpus tests/fuzz/corpus
