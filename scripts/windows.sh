#!/bin/bash
# SPDX-License-Identifier: MIT
# The Windows build, on Debian: Qt for Windows (built once, cached: scripts/windows-qt.sh),
# trellane.exe, trellane-demo.exe and trellane-cli.exe cross-built with mingw-w64, the tests
# run as Windows programs under Wine, then the installer and the portable zip, written to
# build-windows/: trellane-<version>-win64-setup.exe and trellane-<version>-win64.zip.
# TRELLANE_JOBS (default 2) bounds the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=deps.sh
. scripts/deps.sh
# The host's Qt tools (moc, rcc, lrelease) serve the cross build.
trellane_install "${TRELLANE_BUILD_DEPS[@]}" "${TRELLANE_WINDOWS_DEPS[@]}"

qt=$(bash scripts/windows-qt.sh | tail -1)
export TRELLANE_QT_WINDOWS=$qt
jobs=${TRELLANE_JOBS:-2}
build=$root/build-windows
cmake --preset windows -DTRELLANE_QT_PREFIX="$qt" >/dev/null
cmake --build "$build" -j "$jobs"

# Wine in a prefix of its own, made once, so the user's is left alone; quiet, and without the
# Mono and Gecko installers it would offer.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
wineserver --wait || true
# The tests find Qt's and the compiler's DLLs through Wine's PATH.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$runtime");$(winepath -w "$pthread")"
export WINEPATH
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 1

# The installer's and the zip's contents, then the list of files the installer puts and its
# uninstaller takes back.
version=$(sed -n 's/^project(Trellane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$build/stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
nsh=$build/files.nsh
{
    echo '!macro TRELLANE_INSTALL_FILES'
    (cd "$stage" && find . -type d | sort) | while read -r dir; do
        rel=${dir#.}
        echo "SetOutPath \"\$INSTDIR${rel//\//\\}\""
        find "$stage/$dir" -maxdepth 1 -type f | sort | while read -r file; do
            echo "File \"$file\""
        done
    done
    echo '!macroend'
    echo '!macro TRELLANE_UNINSTALL_FILES'
    (cd "$stage" && find . -type f | sort) | while read -r file; do
        rel=${file#./}
        echo "Delete \"\$INSTDIR\\${rel//\//\\}\""
    done
    (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        rel=${dir#./}
        echo "RMDir \"\$INSTDIR\\${rel//\//\\}\""
    done
    echo '!macroend'
} >"$nsh"
setup=$build/trellane-$version-win64-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" -DFILES="$nsh" \
    resources/windows/trellane.nsi
zipfile=$build/trellane-$version-win64.zip
rm -f "$zipfile"
(cd "$stage" && zip -qr "$zipfile" .)

bash tests/windows/installer-test.sh "$setup" "$version"
echo "Windows build: $setup, $zipfile"
