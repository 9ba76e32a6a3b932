#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The naming rule of CONTRIBUTING.md, checked by clang-tidy (.clang-tidy) over every source file
# of src/ and tools/ that a configured build folder compiles. Usage: check-names.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-dev}
[ -f "$build/compile_commands.json" ] || { echo "configure $build first (cmake --preset dev)"; exit 2; }
mapfile -t files < <(python3 - "$build/compile_commands.json" <<'PY'
import json, os, sys
root = os.getcwd()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(entry["file"])
    if path.startswith((root + "/src/", root + "/tools/")):
        print(path)
PY
)
[ "${#files[@]}" -gt 0 ] || { echo "no source file found in $build"; exit 1; }
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]}"
