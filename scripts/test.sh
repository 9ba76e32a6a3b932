#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and tests, in four stages and an optional fifth:
#   1. the tool as shipped (gcc, optimised, Debian's hardening): its Debian package built,
#      checked by lintian, installed, started and removed;
#   2. every test, the virtual-machine ones included, under AddressSanitizer +
#      UndefinedBehaviorSanitizer (clang);
#   3. every parser of outside input fuzzed for a bounded time;
#   4. the threaded tests under ThreadSanitizer (gcc);
#   5. the Windows build, its tests under Wine and its installer (TRELLANE_CI_WINDOWS=0 leaves
#      it out).
# 5 runs from the start and 3 and 4 from the end of 2's build, all in the background, their
# builds and fuzzers at the lowest priority: the machine's processors are the budget, and these
# take what the foreground leaves (a package being checked, a virtual machine waiting). The
# Windows tests run at the foreground's priority: they measure time. Every build but dev is a
# unity build (CMakePresets.json), each library's files compiled a few at a time. The
# AddressSanitizer stage uses clang: it compiles this code about twice as fast as gcc.
# ThreadSanitizer stays on gcc: clang 14's aborts in its clone() interceptor when Qt starts a
# process.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
windows=${TRELLANE_CI_WINDOWS:-1}
windows_deps=()
[ "$windows" = 1 ] && windows_deps=("${TRELLANE_WINDOWS_DEPS[@]}" "${TRELLANE_WINDOWS_QT_DEPS[@]}")
# Everything at once, before any stage: a stage in the background never waits for the package
# manager while another installs the built package.
trellane_install "${TRELLANE_BUILD_DEPS[@]}" "${TRELLANE_TEST_DEPS[@]}" "${windows_deps[@]}"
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

# Starts a command in the background, at the given niceness (0: the run's own), in a process
# group of its own (job control on for that moment), so that a stage failing in the foreground
# stops it and whatever it started. Its process id is the last of background_pids.
background_pids=()
background_start() { # log, niceness, command...
    local log=$1 niceness=$2; shift 2
    set -m
    (
        [ "$niceness" -eq 0 ] || renice -n "$niceness" -p "$BASHPID" >/dev/null
        "$@"
    ) >"$log" 2>&1 </dev/null &
    set +m
    background_pids+=("$!")
}
stop_background() {
    local pid
    for pid in "${background_pids[@]}"; do
        kill -- -"$pid" 2>/dev/null || true
    done
}
trap stop_background EXIT

# 5. Windows: scripts/windows.sh without its test machine's run (the cross build, the tests
# under Wine, the installer). Qt for Windows comes from its cache; without it the Windows stage
# first builds Qt (20 to 50 minutes of one processor, by the machine), which is why it starts
# first.
windows_job=""
if [ "$windows" = 1 ]; then
    mkdir -p build-windows
    echo "=== windows in the background (log in build-windows/windows.log)"
    # Its builds at the lowest priority, its tests under Wine not: a test of timing starved
    # by the foreground's stages fails for nothing (a report due at 100 ms not read by 250).
    background_start build-windows/windows.log 0 \
        env TRELLANE_WINDOWS_VM=0 TRELLANE_JOBS="$jobs" TRELLANE_WINDOWS_NICE=19 \
        bash scripts/windows.sh
    windows_job=${background_pids[-1]}
fi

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
#  - Every parser of outside input (device descriptors, MQTT messages, trellaned's settings,
#    trellane-cli's command line, stored runs) under libFuzzer, built above with the sanitizers,
#    each for a bounded time from its committed corpus.
fuzz_targets=(report_descriptor service_messages service_config cli_args stored_run)
fuzz_seconds=${TRELLANE_FUZZ_SECONDS:-30}

fuzz() { # target: the part before _fuzz
    local name=$1 dict=() status=0
    local log="build-asan/fuzz-$name.log"
    [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
    # New inputs go to build-asan; the committed corpus is only read. A crash, a leak, an input
    # that takes more than 10 s or 2 GiB fails the run, and libFuzzer keeps it as the artifact.
    mkdir -p "build-asan/corpus/$name" build-asan/fuzz-artifacts
    rm -f build-asan/fuzz-artifacts/"$name"-*
    "build-asan/bin/${name}_fuzz" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "${dict[@]}" -artifact_prefix="build-asan/fuzz-artifacts/$name-" \
        "build-asan/corpus/$name" "tests/fuzz/corpus/$name" </dev/null >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: ${name}_fuzz stopped with status $status ($log)"
        tail -n 40 "$log"
        local artifact
        for artifact in build-asan/fuzz-artifacts/"$name"-*; do
            [ -f "$artifact" ] || continue
            echo "the input, $(stat -c %s "$artifact") bytes, in hex ($artifact):"
            od -An -tx1 -v "$artifact"
        done
        return 1
    fi
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|#[0-9]+[[:space:]]+DONE)' \
        "$log" | sed "s/^/$name: /" || true
}

background() {
    configure tsan
    cmake --build --preset tsan -j "$jobs"
    echo "=== fuzz (at ${SECONDS} s)"
    # Every target runs, so one failure does not hide another's; one per processor at a time, so
    # each still has its seconds of a processor and the run's tail is shorter. Their reports
    # are shown in order once all have ended.
    local name failed=0
    for name in "${fuzz_targets[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
            wait -n || true
        done
        rm -f "build-asan/fuzz-$name.status"
        (
            status=0
            fuzz "$name" >"build-asan/fuzz-$name.report" 2>&1 || status=$?
            echo "$status" >"build-asan/fuzz-$name.status"
        ) &
    done
    wait
    : >build-asan/fuzz.log
    for name in "${fuzz_targets[@]}"; do
        cat "build-asan/fuzz-$name.report"
        { echo "--- ${name}_fuzz, $fuzz_seconds s"; cat "build-asan/fuzz-$name.log"; } >>build-asan/fuzz.log
        [ "$(cat "build-asan/fuzz-$name.status" 2>/dev/null)" = 0 ] || failed=1
    done
    return "$failed"
}
echo "=== tsan build and fuzz in the background (log in build-asan/background.log)"
background_start build-asan/background.log 19 background
background_job=${background_pids[-1]}

asan_status=0
run_tests build-asan || asan_status=$?
background_status=0
wait "$background_job" || background_status=$?
echo "=== tsan build and fuzz (at ${SECONDS} s)"
cat build-asan/background.log

# 4. The threaded tests under ThreadSanitizer, while the Windows stage may still be going.
# die_after_fork=0: a test that runs a program through QProcess (pdftotext) goes on starting
# reader threads afterwards, which ThreadSanitizer otherwise takes for a forked child's.
tsan_status=0
if [ "$background_status" -eq 0 ]; then
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan.supp"
    echo "=== tsan tests (at ${SECONDS} s)"
    run_tests build-tsan -L threads || tsan_status=$?
fi

windows_status=0
if [ -n "$windows_job" ]; then
    wait "$windows_job" || windows_status=$?
    echo "=== windows (at ${SECONDS} s)"
    cat build-windows/windows.log
fi
[ "$asan_status" -eq 0 ] || { echo "FAIL: the AddressSanitizer stage's tests"; exit 1; }
[ "$background_status" -eq 0 ] || { echo "FAIL: the ThreadSanitizer build or a fuzzer"; exit 1; }
[ "$tsan_status" -eq 0 ] || { echo "FAIL: the ThreadSanitizer stage's tests"; exit 1; }
[ "$windows_status" -eq 0 ] || { echo "FAIL: the Windows build, its tests or its installer"; exit 1; }
echo "=== all stages passed in ${SECONDS} s"
