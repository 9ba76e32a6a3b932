#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellane_install "${TRELLANE_BUILD_DEPS[@]}"
cmake --preset release
cmake --build --preset release --target trellane
exec build/bin/trellane
