#!/usr/bin/env bash
# Validates the AppStream metainfo and the desktop entries with the desktop's own validators.
# Usage: validate-desktop.sh <metainfo> <desktop entry>...; exits 77 (skipped) without them.
set -euo pipefail
metainfo=$1; shift
for tool in appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
appstreamcli validate --no-net --explain "$metainfo"
desktop-file-validate "$@"
echo "desktop files ok"
