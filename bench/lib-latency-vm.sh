#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libtrellane's round trip through Python, the C functions and trellane-cli latency, and the
# cost of import and open, in the test virtual machine (bench/lib_latency.py). Run by hand from
# the source folder after building trellane-cli, trellane-virtual-board, bench_lib_latency and
# trellane_shared into BUILD (default build-dev).
#   bench/lib-latency-vm.sh [BUILD] [COUNT] [TURNS] [C-MODES]
# C-MODES: bench_lib_latency's modes, comma-separated (default block).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(realpath "${1:-build-dev}")
count=${2:-1000}
turns=${3:-3}
modes=${4:-block}
for program in bin/trellane-cli bin/trellane-virtual-board bin/bench_lib_latency lib/libtrellane.so.1; do
    [ -e "$build/$program" ] || { echo "lib-latency-vm.sh: build $program first" >&2; exit 2; }
done
echo "host load before the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
tools/vm/run-in-vm.sh --timeout 1200 -- /usr/bin/python3 bench/lib_latency.py --bin "$build/bin" \
    --library "$build/lib/libtrellane.so.1" --python-path "$PWD/src/lib/python" \
    --count "$count" --turns "$turns" --c-modes "$modes"
echo "host load after the VM: $(cut -d' ' -f1-3 /proc/loadavg)"
