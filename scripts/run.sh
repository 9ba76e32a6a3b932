#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellane_install "${TRELLANE_BUILD_DEPS[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLANE_TESTS=OFF -DTRELLANE_BENCH=OFF
cmake --build build --target trellane
exec build/bin/trellane
