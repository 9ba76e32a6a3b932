#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# trellaned over a long run in the test virtual machine (bench/service_soak.py): two virtual
# boards, a client driving a mix of commands and faults, the service's RSS, fds and threads
# each minute. Run by hand from the source folder after building trellaned and
# trellane-virtual-board into BIN (default build/bin); it takes a core for the whole run.
#   bench/service-soak-vm.sh [BIN] [SECONDS] [more service_soak.py options]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bin=$(realpath "${1:-build/bin}")
seconds=${2:-1800}
shift $(($# < 2 ? $# : 2))
for program in trellaned trellane-virtual-board; do
    [ -x "$bin/$program" ] || { echo "service-soak-vm.sh: build $program first" >&2; exit 2; }
done
echo "host load before the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs, $(date -u +%FT%TZ)"
# The run stops by itself after SECONDS; the machine is given ten minutes more to start and stop.
status=0
tools/vm/run-in-vm.sh --timeout $((seconds + 600)) -- /usr/bin/python3 bench/service_soak.py \
    --bin "$bin" --duration "$seconds" "$@" || status=$?
echo "host load after the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%FT%TZ)"
exit "$status"
