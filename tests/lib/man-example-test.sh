#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The example of libtrellane(3) compiles as it stands: taken from the rendered page, built as
# a user would against the installed header and trellane.pc (build-c-test.sh).
# Usage: man-example-test.sh PAGE.gz BUILD_DIR [CC [FLAGS...]] (the build's sanitizer flags)
set -euo pipefail
page=$1 build=$2
shift 2
cc=${1:-cc}
[ $# -eq 0 ] || shift
command -v man >/dev/null || { echo "SKIP: man is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The section's lines, the page's indentation taken off.
MANWIDTH=200 man -l "$page" 2>/dev/null | col -b |
    sed -n '/^EXAMPLE$/,/^[A-Z][A-Z ]*$/p' | sed '1d;$d' | sed 's/^       //' >"$work/example.c"
grep -q 'int main(void)' "$work/example.c" || { echo "FAIL: no example found in $page"; exit 1; }
bash "$(dirname "$0")/build-c-test.sh" "$build" "$work/example.c" "$work/example" "$cc" "$@"
echo "the example of $(basename "$page") builds ($(grep -c . "$work/example.c") lines)"
