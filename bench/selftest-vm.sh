#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The self-test's duration against its floor, in the test virtual machine, over hidraw against
# trellane-virtual-board: first through the engine alone (bench_selftest_hidraw, both
# sequences), then as a user runs it (trellane-cli latency, then trellane-cli selftest; the
# duration is the report's finished - started, the floor the report's steps x the latency
# command's median round trip). Run by hand from the source folder after building
# bench_selftest_hidraw, trellane-cli and trellane-virtual-board into build/bin/. Board
# options go to the virtual board; BOARD_LABEL names the board in the rows.
# Prints Markdown rows for bench/log.md, each with the load average before and after
# (the guest's in the VM rows); this machine's load is printed around the VM run.
#   bench/selftest-vm.sh [RUNS] [BOARD OPTIONS...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${1:-3}
shift || true
bin=$PWD/build/bin
for program in bench_selftest_hidraw trellane-cli trellane-virtual-board; do
    [ -x "$bin/$program" ] || { echo "selftest-vm.sh: build $program first" >&2; exit 2; }
done

echo "host load before the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
# In the guest: the board, its node, the bench, then the board stopped cleanly.
guest_script='board=$1; bench=$2; cli=$3; runs=$4; label=$5; shift 5
"$board" "$@" & pid=$!
for i in $(seq 100); do [ -e /dev/hidraw0 ] && break; sleep 0.1; done
"$bench" --runs "$runs" --label "$label"; status=$?
echo
echo "| board | sequence | run | load before | steps | latency min / median / p99 / max ms | floor ms | selftest ms | ratio | result |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for run in $(seq "$runs"); do for sequence in full short; do
    load=$(cut -d" " -f1-3 /proc/loadavg)
    "$cli" selftest --sequence $sequence --json "$TRELLANE_RESULTS/selftest.json" >/dev/null
    [ $? -le 1 ] || status=1
    python3 - "$label" "$run" "$load" "$TRELLANE_RESULTS/selftest.json" <<"PY"
import json, sys
from datetime import datetime
label, run, load, selftest = sys.argv[1], sys.argv[2], sys.argv[3], json.load(open(sys.argv[4]))
latency = selftest["latencyMs"]
when = lambda key: datetime.fromisoformat(selftest[key].replace("Z", "+00:00"))
ms = (when("finished") - when("started")).total_seconds() * 1000
floor = selftest["steps"] * latency["median"]
print("| %s | %s | %s | %s | %d | %.3f / %.3f / %.3f / %.3f | %.1f | %.1f | %.2f | %s %d/256 |" % (label, selftest["sequence"], run, load,
      selftest["steps"], latency["min"], latency["median"], latency["p99"], latency["max"],
      floor, ms, ms / floor, selftest["result"], selftest["passed"]))
PY
done; done
kill -TERM $pid; wait $pid
exit $status'
tools/vm/run-in-vm.sh --timeout 900 -- /bin/sh -c "$guest_script" sh \
    "$bin/trellane-virtual-board" "$bin/bench_selftest_hidraw" "$bin/trellane-cli" "$runs" \
    "${BOARD_LABEL:-VM}" "$@"
echo "host load after the VM: $(cut -d' ' -f1-3 /proc/loadavg)"
