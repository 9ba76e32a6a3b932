#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# trellane.dll's export table: exactly the functions of the version script and of the header,
# by their C names (no C++ name, nothing of Qt's); and the DLLs it loads: Windows' own, and the
# Qt and compiler DLLs that cmake/TrellaneWindowsPackage.cmake ships beside it. A new one fails
# here until it is shipped too and added to the list below.
# Usage: dll-exports-test.sh DLL MAP HEADER
set -euo pipefail
dll=$1 map=$2 header=$3
failed=0
table=$(x86_64-w64-mingw32-objdump -p "$dll")
exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
    sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
listed=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^\s*trellane_[a-z_0-9]+;' |
    tr -d ' ;' | sort)
declared=$(gcc -fpreprocessed -dD -E -P -x c "$header" 2>/dev/null |
    grep -oE '\btrellane_[a-z_0-9]+\(' | tr -d '(' | sort -u)
if [ "$exported" != "$listed" ]; then
    echo "FAIL: the DLL's exports and the version script differ:"
    diff <(echo "$exported") <(echo "$listed") || true
    failed=1
fi
if [ "$listed" != "$declared" ]; then
    echo "FAIL: the version script and the header differ:"
    diff <(echo "$listed") <(echo "$declared") || true
    failed=1
fi
foreign=$(grep -vE '^trellane_[a-z_0-9]+$' <<<"$exported" || true)
if [ -n "$foreign" ]; then
    echo "FAIL: exported beside the C functions:"; echo "$foreign"; failed=1
fi
if [ "$(grep -c . <<<"$exported")" -lt 10 ]; then
    echo "FAIL: only $(grep -c . <<<"$exported") exports"; failed=1
fi
needed=$(sed -n 's/^\s*DLL Name: //p' <<<"$table" | tr '[:upper:]' '[:lower:]' | sort)
expected=$(tr ' ' '\n' <<<"advapi32.dll hid.dll kernel32.dll msvcrt.dll setupapi.dll user32.dll \
qt6core.dll qt6sql.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll" | sort)
if [ "$needed" != "$expected" ]; then
    echo "FAIL: the DLLs trellane.dll loads changed (- listed, + now):"
    diff <(echo "$expected") <(echo "$needed") || true
    failed=1
fi
[ "$failed" = 0 ] && echo "trellane.dll exports the $(grep -c . <<<"$exported") C functions"
exit "$failed"
