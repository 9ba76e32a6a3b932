#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The guest's side of windows-latency-vm.sh: the same virtual board, the Linux trellane-cli and
# the Windows one under Wine, in turns. Environment: LINUX_BIN, WINDOWS_BIN, PREFIX, DLLS (the
# Windows DLL folders, Wine's own spelling), COUNT.
set -euo pipefail
seconds() { date +%s.%N; }
# latency --json without its thousand samples.
summary() { /usr/bin/python3 -c 'import json, sys
d = json.loads(sys.stdin.read().replace("\r", "")); d.pop("samplesMs", None); print(json.dumps(d))'; }
took() { echo "$(seconds) - $1" | bc; }
# The prefix in the guest's memory, as the Wine test does.
mkdir -p /tmp/bench && cp -a "$PREFIX" /tmp/bench/prefix
export WINEPREFIX=/tmp/bench/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C
export WINEPATH=$DLLS
wineserver -p
"$LINUX_BIN/trellane-virtual-board" --serial VB-BENCH >/dev/null &
board=$!
sleep 2
# Wine's start-up on its own: a program that only prints its version (the first start also
# starts Wine's services).
for turn in 1 2 3; do
    start=$(seconds)
    wine "$WINDOWS_BIN/trellane-cli.exe" --version >/dev/null
    echo "wine start-up $turn: $(took "$start") s"
done
# A 2 s timeout: every round trip counted, the slow ones in the distribution rather than lost.
for turn in 1 2; do
    echo "--- turn $turn"
    echo "linux latency: $("$LINUX_BIN/trellane-cli" --timeout-ms 2000 latency --count "$COUNT" \
        --json | summary)"
    echo "wine latency: $(wine "$WINDOWS_BIN/trellane-cli.exe" --timeout-ms 2000 latency \
        --count "$COUNT" --json | summary)"
    start=$(seconds)
    status=0
    "$LINUX_BIN/trellane-cli" --timeout-ms 2000 selftest >/dev/null || status=$?
    echo "linux selftest: $(took "$start") s, exit $status"
    start=$(seconds)
    status=0
    wine "$WINDOWS_BIN/trellane-cli.exe" --timeout-ms 2000 selftest >/dev/null || status=$?
    echo "wine selftest (start-up included): $(took "$start") s, exit $status"
done
# The window: started until its state label shows the board bound, natively and under Wine.
/usr/bin/python3 bench/window_startup_guest.py
kill "$board"
wineserver -k
