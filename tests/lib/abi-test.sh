#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libtrellane's ABI against what was released: the symbols the library exports (each bound to
# its version node), the version script's list, the functions the header declares, and the
# header's declarations themselves (comments aside) against the committed copy. A change
# fails here until it is made on purpose: a new function in a new version node, anything
# else with a new SONAME, and the committed copy updated (the diff below says what moved).
# Usage: abi-test.sh LIBRARY MAP HEADER EXPECTED_DECLARATIONS
set -euo pipefail
library=$1 map=$2 header=$3 expected=$4
failed=0

exported=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort)
unversioned=$(grep -v '@@TRELLANE_' <<<"$exported" || true)
if [ -n "$unversioned" ]; then
    echo "FAIL: exported without a version node:"; echo "$unversioned"; failed=1
fi
exported_names=$(sed 's/@@.*//' <<<"$exported" | sort)
listed=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^\s*trellane_[a-z_0-9]+;' |
    tr -d ' ;' | sort)
declarations=$(gcc -fpreprocessed -dD -E -P -x c "$header" 2>/dev/null)
declared=$(grep -oE '\btrellane_[a-z_0-9]+\(' <<<"$declarations" | tr -d '(' | sort -u)

compare() {
    if [ "$2" != "$4" ]; then
        echo "FAIL: $1 and $3 differ:"
        diff <(echo "$2") <(echo "$4") || true
        failed=1
    fi
}
compare "the exported symbols" "$exported_names" "the version script" "$listed"
compare "the version script" "$listed" "the header's functions" "$declared"
if [ "$(grep -c . <<<"$listed")" -lt 10 ]; then
    echo "FAIL: only $(grep -c . <<<"$listed") symbols listed"; failed=1
fi

normalised=$(grep -v '^\s*$' <<<"$declarations" | sed 's/[[:space:]]\+/ /g; s/ $//')
if ! diff -u "$expected" <(echo "$normalised"); then
    echo "FAIL: the header's declarations changed (above: - released, + now)"
    failed=1
fi
[ "$failed" = 0 ] && echo "ABI unchanged: $(grep -c . <<<"$listed") functions in TRELLANE_1"
exit "$failed"
