#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The guest's side of windows-latency-vm.sh: the same virtual board, the Linux trellane-cli and
# the Windows one under Wine, in turns. Environment: LINUX_BIN, WINDOWS_BIN, PREFIX, DLLS (the
# Windows DLL folders, Wine's own spelling), COUNT.
set -euo pipefail
seconds() { date +%s.%N; }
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
for turn in 1 2; do
    echo "--- turn $turn"
    echo "linux latency: $("$LINUX_BIN/trellane-cli" latency --count "$COUNT" --json)"
    echo "wine latency: $(wine "$WINDOWS_BIN/trellane-cli.exe" latency --count "$COUNT" --json |
        tr -d '\r')"
    start=$(seconds)
    "$LINUX_BIN/trellane-cli" selftest >/dev/null
    echo "linux selftest: $(took "$start") s"
    start=$(seconds)
    wine "$WINDOWS_BIN/trellane-cli.exe" selftest >/dev/null
    echo "wine selftest (start-up included): $(took "$start") s"
done
kill "$board"
wineserver -k
