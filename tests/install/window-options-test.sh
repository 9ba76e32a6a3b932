#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window programs answer --help and --version at the prompt like trellane-cli: on standard
# output, status 0, without a display (no DISPLAY, no Qt platform chosen) and without a window,
# in English, or in French under a French locale.
# Usage: window-options-test.sh <trellane> <trellane-demo> <version>
set -uo pipefail
version=$3
failed=0
check() { # what, status, output, expected start
    if [ "$2" -ne 0 ] || [[ "$3" != "$4"* ]]; then
        echo "FAIL: $1: status $2, output:"; echo "$3"; failed=1
    fi
}
for program in "$1" "$2"; do
    name=$(basename "$program")
    run() { timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" 2>&1; }
    out=$(run LC_ALL=C.UTF-8 "$program" --help); check "$name --help" $? "$out" "Usage: $name [OPTION]"
    out=$(run LC_ALL=C.UTF-8 "$program" -h); check "$name -h" $? "$out" "Usage: $name [OPTION]"
    out=$(run LC_ALL=fr_FR.UTF-8 "$program" --help); check "$name --help (fr)" $? "$out" "Usage : $name [OPTION]"
    out=$(run LC_ALL=C.UTF-8 "$program" --version); check "$name --version" $? "$out" "$name $version"
done
[ "$failed" -eq 0 ] && echo "window programs' options ok"
exit "$failed"
