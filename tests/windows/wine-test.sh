#!/bin/bash
# SPDX-License-Identifier: MIT
# The Windows tests' emulator: a test program under Wine. Now and then, on a loaded machine,
# Wine ends a program before it begins: a failure status within milliseconds and not a byte of
# output (CI saw it in two of seven runs of 26 programs; never reproduced by hand). That is no
# result of the test's, so such a start is made once more, and said. A program that wrote
# anything, or ran for a second, gives the test's result as it stands.
set -u
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
# ctest's timeout stops this script: the program goes with it.
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 143' TERM INT
for attempt in 1 2; do
    started=$(date +%s%N)
    wine "$@" >"$out" 2>&1 &
    pid=$!
    wait "$pid"
    status=$?
    pid=""
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$elapsed_ms" -ge 1000 ] || [ "$attempt" -eq 2 ]; then
        cat "$out"
        exit "$status"
    fi
    echo "wine-test: Wine ended $(basename "$1") before it began (status $status after" \
        "$elapsed_ms ms, no output); started once more" >&2
done
