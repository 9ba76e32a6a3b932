#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# trellane-cli latency, the good board's self-test and the window's start-up, the Linux build
# against the Windows build under Wine, in one boot of the test machine against the same virtual
# board. Run by hand from
# the source folder after scripts/windows.sh (build-windows, its Wine prefix) and a Linux build
# of trellane-cli and trellane-virtual-board into BUILD (default build-dev).
#   bench/windows-latency-vm.sh [BUILD] [COUNT]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(realpath "${1:-build-dev}")
count=${2:-1000}
windows=$PWD/build-windows
for program in "$build/bin/trellane-cli" "$build/bin/trellane" "$build/bin/trellane-virtual-board" \
    "$windows/bin/trellane-cli.exe" "$windows/bin/trellane.exe" "$windows/wine/system.reg"; do
    [ -e "$program" ] || { echo "windows-latency-vm.sh: $program is missing" >&2; exit 2; }
done
qt=$(bash scripts/windows-qt.sh | tail -1)
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
dlls="$(windows_path "$qt/bin");$(windows_path "$runtime");$(windows_path "$pthread")"
echo "host load before the VM: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
tools/vm/run-in-vm.sh --cpu max,-smap --udevd --timeout 1800 --memory 2048 \
    --append TRELLANE_ROOT_CACHE=cache=loose --env LINUX_BIN="$build/bin" \
    --env WINDOWS_BIN="$windows/bin" --env PREFIX="$windows/wine" --env DLLS="$dlls" \
    --env COUNT="$count" --env PLUGINS="$qt/plugins" -- /bin/bash bench/windows-latency-guest.sh
echo "host load after the VM: $(cut -d' ' -f1-3 /proc/loadavg)"
