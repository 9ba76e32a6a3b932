#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Validates the AppStream metainfo and the desktop entries with the desktop's own validators.
# Every hint of `appstreamcli validate --pedantic` fails the test unless it is listed in
# `explained` below with its reason (the README's "Packaging notes" says the same), and each
# screenshot the metainfo names must be one of the images in docs/.
# Usage: validate-desktop.sh <metainfo> <docs folder> <desktop entry>...; exits 77 (skipped)
# without the validators.
set -euo pipefail
metainfo=$1 docs=$2; shift 2
for tool in appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

# cid-contains-uppercase-letter: the ID is the reverse-DNS name of the desktop entry, and
# freedesktop names keep the application's capitalised last part (org.trellane.Trellane).
explained=(cid-contains-uppercase-letter)

report=$(appstreamcli validate --pedantic --no-net --format=yaml "$metainfo") || {
    echo "$report"; echo "FAIL: the metainfo does not validate"; exit 1; }
unexplained=$(grep -oP '^\s*tag:\s*\K\S+' <<<"$report" | grep -vxF -f <(printf '%s\n' "${explained[@]}") || true)
if [ -n "$unexplained" ]; then
    appstreamcli validate --pedantic --no-net --explain "$metainfo" || true
    echo "FAIL: unexplained hints: $(tr '\n' ' ' <<<"$unexplained")"
    exit 1
fi

images=$(grep -oP '<image[^>]*>\K[^<]+' "$metainfo")
[ -n "$images" ] || { echo "FAIL: the metainfo has no screenshot"; exit 1; }
for url in $images; do
    [ -f "$docs/${url##*/}" ] || { echo "FAIL: screenshot $url is not an image in $docs"; exit 1; }
done

desktop-file-validate "$@"
echo "desktop files ok"
