#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# selftest --all on three virtual boards against one board alone, same sequence, in the test
# virtual machine over hidraw: each run tests VB-1 alone (--device serial:VB-1), then all three
# side by side (--all). The duration is the reports' span (the last finished - the first
# started); the wall time, process start and store included, beside it. Run by hand from the
# source folder after building trellane-cli and trellane-virtual-board into build/bin/ (BIN=
# another folder). Prints Markdown rows for bench/log.md with the guest's load before each run;
# this machine's load is printed around the VM run.
#   bench/several-boards-vm.sh [RUNS] [SEQUENCE]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${1:-3}
sequence=${2:-full}
bin=$(realpath "${BIN:-build/bin}")
for program in trellane-cli trellane-virtual-board; do
    [ -x "$bin/$program" ] || { echo "several-boards-vm.sh: build $program first" >&2; exit 2; }
done

echo "host load before the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
guest_script='board=$1; cli=$2; runs=$3; sequence=$4
pids=""
for serial in VB-1 VB-2 VB-3; do "$board" --serial $serial & pids="$pids $!"; done
for i in $(seq 200); do [ -e /dev/hidraw2 ] && break; sleep 0.1; done
status=0
echo "| sequence | run | load before | boards | span ms | wall ms | results |"
echo "|---|---|---|---|---|---|---|"
for run in $(seq "$runs"); do for which in one all; do
    load=$(cut -d" " -f1-3 /proc/loadavg)
    if [ $which = one ]; then choice="--device serial:VB-1"; else choice="--all"; fi
    start=$(date +%s%N)
    "$cli" selftest $choice --sequence "$sequence" --no-store --json "$TRELLANE_RESULTS/r.json" >/dev/null
    [ $? -le 1 ] || status=1
    end=$(date +%s%N)
    python3 - "$sequence" "$run" "$load" $(( (end - start) / 1000000 )) "$TRELLANE_RESULTS/r.json" <<"PY"
import json, sys
from datetime import datetime
sequence, run, load, wall, path = sys.argv[1:6]
reports = json.load(open(path))
reports = reports if isinstance(reports, list) else [reports]
when = lambda report, key: datetime.fromisoformat(report[key].replace("Z", "+00:00"))
span = (max(when(r, "finished") for r in reports) - min(when(r, "started") for r in reports))
print("| %s | %s | %s | %d | %.1f | %s | %s |" % (sequence, run, load, len(reports),
      span.total_seconds() * 1000, wall, ", ".join("%s %d/256" % (r["result"], r["passed"]) for r in reports)))
PY
done; done
kill -TERM $pids; wait
exit $status'
tools/vm/run-in-vm.sh --timeout 900 -- /bin/sh -c "$guest_script" sh \
    "$bin/trellane-virtual-board" "$bin/trellane-cli" "$runs" "$sequence"
echo "host load after the VM: $(cut -d' ' -f1-3 /proc/loadavg)"
