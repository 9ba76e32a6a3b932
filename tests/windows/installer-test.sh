#!/bin/bash
# SPDX-License-Identifier: MIT
# The installer under Wine: a silent install into a folder given with /D=, the files, the
# Start-menu entries and the uninstall key there, trellane-cli.exe --version from the
# installed folder, then a silent uninstall that takes all of it back and leaves what was in
# the folder before. Usage: installer-test.sh <setup.exe> <version>; WINEPREFIX is used as set.
set -euo pipefail
setup=$1
version=$2
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG=-all
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trellane'
# Without a space: Wine quotes an argument that holds one, and NSIS takes /D= only unquoted.
folder='C:\TrellaneTest'
unix=$WINEPREFIX/drive_c/TrellaneTest
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
fail() { echo "installer-test: $*" >&2; exit 1; }

rm -rf "$unix"
mkdir -p "$unix"
echo keep >"$unix/notes.txt" # the user's own file in the chosen folder
wine "$setup" /S "/D=$folder"
wineserver --wait
for f in trellane.exe trellane-demo.exe trellane-cli.exe a_lire.txt LICENSE Qt6Core.dll \
    platforms/qwindows.dll sqldrivers/qsqlite.dll styles/qwindowsvistastyle.dll uninstall.exe \
    trellane.dll sdk/lib/libtrellane.dll.a sdk/include/trellane/trellane.h \
    sdk/python/trellane/_native.py; do
    [ -f "$unix/$f" ] || fail "$f not installed"
done
[ -f "$menu/Trellane.lnk" ] || fail "no Start-menu entry Trellane"
[ -f "$menu/Trellane (démonstration).lnk" ] || fail "no Start-menu entry for the demonstration"
wine reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version" ||
    fail "no uninstall key with version $version"
out=$(wine "$folder\\trellane-cli.exe" --version 2>&1 | tr -d '\r')
grep -q "$version" <<<"$out" || fail "trellane-cli.exe --version said: $out"

wine "$folder\\uninstall.exe" /S
wineserver --wait
# The uninstaller runs from a copy of itself and removes the original when done.
for _ in $(seq 30); do [ -f "$unix/uninstall.exe" ] || break; sleep 1; done
left=$(cd "$unix" && find . -mindepth 1 | sort)
[ "$left" = "./notes.txt" ] || fail "left after uninstalling: $left"
[ ! -e "$menu/Trellane.lnk" ] || fail "Start-menu entry left"
! wine reg query "$key" >/dev/null 2>&1 || fail "uninstall key left"
rm -rf "$unix"
echo "installer-test: install, --version and uninstall passed"
