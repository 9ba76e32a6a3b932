#!/usr/bin/env bash
# The self-test's duration against its floor, in the test virtual machine, over hidraw against
# trellane-virtual-board. Run by hand from the source folder after building
# bench_selftest_hidraw and trellane-virtual-board into build/bin/.
# Prints Markdown rows for bench/README.md, each with the load average before and after
# (the guest's in the VM rows); this machine's load is printed around the VM run.
#   bench/selftest-vm.sh [RUNS] [BOARD OPTIONS...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${1:-3}
shift || true
bin=$PWD/build/bin
for program in bench_selftest_hidraw trellane-virtual-board; do
    [ -x "$bin/$program" ] || { echo "selftest-vm.sh: build $program first" >&2; exit 2; }
done

echo "host load before the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
# In the guest: the board, its node, the bench, then the board stopped cleanly.
guest_script='board=$1; bench=$2; runs=$3; shift 3
"$board" "$@" & pid=$!
for i in $(seq 100); do [ -e /dev/hidraw0 ] && break; sleep 0.1; done
"$bench" --runs "$runs" --label "VM, hidraw"; status=$?
kill -TERM $pid; wait $pid
exit $status'
tools/vm/run-in-vm.sh --timeout 900 -- /bin/sh -c "$guest_script" sh \
    "$bin/trellane-virtual-board" "$bin/bench_selftest_hidraw" "$runs" "$@"
echo "host load after the VM: $(cut -d' ' -f1-3 /proc/loadavg)"
