#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the tool; with --demo, the demo (the same window
# over a simulated board) instead.
set -euo pipefail
program=trellane
if [[ ${1-} == --demo ]]; then
    program=trellane-demo
elif [[ $# -gt 0 ]]; then
    echo "usage: bash scripts/run.sh [--demo]" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellane_install "${TRELLANE_BUILD_DEPS[@]}"
cmake --preset release
cmake --build --preset release --target "$program"
exec "build/bin/$program"
