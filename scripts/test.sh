#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and tests, in four stages:
#   1. the tool as shipped (gcc, optimised, Debian's hardening): its Debian package built,
#      checked by lintian, installed, started and removed;
#   2. every test, the virtual-machine ones included, under AddressSanitizer +
#      UndefinedBehaviorSanitizer (clang);
#   3. the report-descriptor parser fuzzed for a bounded time;
#   4. the threaded tests under ThreadSanitizer (gcc).
# The AddressSanitizer stage uses clang: it compiles this code about twice as fast as gcc,
# which keeps the whole run on a 2-core machine within CI's 20 minutes. ThreadSanitizer stays
# on gcc: clang 14's aborts in its clone() interceptor when Qt starts a process.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellane_install "${TRELLANE_BUILD_DEPS[@]}" "${TRELLANE_TEST_DEPS[@]}"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

configure() { # preset of CMakePresets.json, more cmake options...
    # Each stage's start, in seconds since the run began: CI's time is a budget.
    echo "=== $1 (at ${SECONDS} s)"
    # A preset gives every option on every configure: a folder left by run.sh or by an earlier
    # run with other options is set back to what this stage needs.
    cmake --preset "$@"
}

run_tests() { # folder, ctest args...
    local dir=$1; shift
    # A stage that finds no test fails: green must mean that tests ran. The tests outside the
    # virtual machine mostly wait for timers, so two per core; a virtual machine takes two
    # slots, and only one runs at a time.
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j $((jobs * 2)) "$@"
}

# 1. What ships: the same preset as run.sh (folder build), without debug information: the
# package strips it anyway, gcc makes the same code without it, and it costs a third of the
# stage's compile time. run.sh configures it back.
configure release -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build --preset release -j "$jobs"
bash scripts/package-test.sh build

# 2. Every test under AddressSanitizer + UndefinedBehaviorSanitizer, with the fuzz target and
# the benchmarks (built so that they keep compiling; they run by hand). Folder build-asan.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
configure asan
cmake --build --preset asan -j "$jobs"
run_tests build-asan

# 3. The report-descriptor parser takes bytes from any device: fuzz it for a bounded time
# (libFuzzer, built above with the sanitizers), on one core while the next build starts.
echo "=== fuzz (log in build-asan/fuzz.log)"
mkdir -p build-asan/corpus
build-asan/bin/report_descriptor_fuzz -max_total_time="${TRELLANE_FUZZ_SECONDS:-60}" \
    -print_final_stats=1 build-asan/corpus tests/fuzz/corpus >build-asan/fuzz.log 2>&1 &
fuzzer=$!

# 4. The threaded tests under ThreadSanitizer: only their executables are built (build-tsan).
# die_after_fork=0: a test that runs a program through QProcess (pdftotext) goes on starting
# reader threads afterwards, which ThreadSanitizer otherwise takes for a forked child's.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan.supp"
configure tsan
cmake --build --preset tsan -j "$jobs"
fuzz_status=0
wait "$fuzzer" || fuzz_status=$?
echo "=== fuzz"
tail -n 20 build-asan/fuzz.log
if [ "$fuzz_status" -ne 0 ]; then
    echo "FAIL: the fuzzer stopped with status $fuzz_status (build-asan/fuzz.log)"
    exit 1
fi
run_tests build-tsan -L threads
echo "=== all stages passed in ${SECONDS} s"
