#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and tests, in four stages:
#   1. the tool as shipped (gcc, optimised, Debian's hardening): its Debian package built,
#      checked by lintian, installed, started and removed;
#   2. every test, the virtual-machine ones included, under AddressSanitizer +
#      UndefinedBehaviorSanitizer (clang);
#   3. the report-descriptor parser fuzzed for a bounded time;
#   4. the threaded tests under ThreadSanitizer (gcc).
# 3 and 4's build run beside 2's tests. The sanitizer and release builds are unity builds
# (CMakePresets.json): each library's files compiled a few at a time, a third of the time.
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

# 3 and 4 start in the background, at the lowest priority, while the tests of stage 2 run: the
# virtual machines leave a core idle much of the time, and the tests keep the CPU whenever they
# want it. Their output is shown when they end.
#  - The threaded tests' executables under ThreadSanitizer (gcc), folder build-tsan.
#  - The report-descriptor parser takes bytes from any device: it is fuzzed for a bounded time
#    (libFuzzer, built above with the sanitizers).
background() {
    configure tsan
    cmake --build --preset tsan -j "$jobs"
    echo "=== fuzz (at ${SECONDS} s)"
    mkdir -p build-asan/corpus
    build-asan/bin/report_descriptor_fuzz -max_total_time="${TRELLANE_FUZZ_SECONDS:-60}" \
        -print_final_stats=1 build-asan/corpus tests/fuzz/corpus >build-asan/fuzz.log 2>&1 || {
        echo "FAIL: the fuzzer stopped with status $? (build-asan/fuzz.log)"
        tail -n 40 build-asan/fuzz.log
        return 1
    }
    tail -n 20 build-asan/fuzz.log
}
echo "=== tsan build and fuzz in the background (log in build-asan/background.log)"
(
    renice -n 19 -p "$BASHPID" >/dev/null
    background
) >build-asan/background.log 2>&1 &
background_job=$!

asan_status=0
run_tests build-asan || asan_status=$?
background_status=0
wait "$background_job" || background_status=$?
echo "=== tsan build and fuzz (at ${SECONDS} s)"
cat build-asan/background.log
[ "$asan_status" -eq 0 ] || { echo "FAIL: the AddressSanitizer stage's tests"; exit 1; }
[ "$background_status" -eq 0 ] || { echo "FAIL: the ThreadSanitizer build or the fuzzer"; exit 1; }

# 4. The threaded tests under ThreadSanitizer.
# die_after_fork=0: a test that runs a program through QProcess (pdftotext) goes on starting
# reader threads afterwards, which ThreadSanitizer otherwise takes for a forked child's.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan.supp"
echo "=== tsan tests (at ${SECONDS} s)"
run_tests build-tsan -L threads
echo "=== all stages passed in ${SECONDS} s"
