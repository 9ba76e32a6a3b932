#!/bin/bash
# SPDX-License-Identifier: MIT
# The Windows build, on Debian: Qt for Windows (built once, cached: scripts/windows-qt.sh),
# trellane.exe, trellane-demo.exe and trellane-cli.exe cross-built with mingw-w64, the tests
# run as Windows programs under Wine, then the installer and the portable zip, written to
# build-windows/: trellane-<version>-win64-setup.exe and trellane-<version>-win64.zip.
# TRELLANE_JOBS (default 2) bounds the build's jobs, TRELLANE_WINDOWS_NICE (default 0) its
# niceness; TRELLANE_WINDOWS_VM=0 leaves out the run in the test machine (CI's stage runs
# without it).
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
echo "=== windows: cross build (at ${SECONDS} s)"
cmake --preset windows -DTRELLANE_QT_PREFIX="$qt" >/dev/null
nice -n "${TRELLANE_WINDOWS_NICE:-0}" cmake --build "$build" -j "$jobs"

# Wine in a prefix of its own, made once, so the user's is left alone; quiet, and without the
# Mono and Gecko installers it would offer. Its HID bus reads hidraw nodes only with SDL's
# bus off (the test machine's run below).
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.trellane" ]; then
    wineboot --init >/dev/null 2>&1
    wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
        /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver --wait || true
    # Wine copies every DLL of its own into the prefix (630 MB); links to them keep the prefix
    # at about 13 MB, which the test machine copies into its memory rather than reading Wine's
    # copies over its shared file system.
    builtins=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
    find "$WINEPREFIX/drive_c" -type f \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
        -o -iname '*.sys' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' \
        -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.com' \) -print0 |
        while IFS= read -r -d '' file; do
            original=$builtins/$(basename "$file")
            if [ -f "$original" ] && cmp -s "$file" "$original"; then
                ln -sf "$original" "$file"
            fi
        done
    touch "$WINEPREFIX/.trellane"
fi
# One server for every test, so none pays Wine's start-up again; stopped on the way out.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The tests find Qt's and the compiler's DLLs through Wine's PATH.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$runtime");$(winepath -w "$pthread")"
export WINEPATH
echo "=== windows: tests under Wine (at ${SECONDS} s)"
tests_status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 1 || tests_status=$?
# A program Wine ended before it began was started once more (tests/windows/wine-test.sh): said
# here too, as a test that then passed shows its output nowhere else.
grep -h "^wine-test: " "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true
[ "$tests_status" -eq 0 ] || exit "$tests_status"
# The registry as the tests left it, written out before the test machine reads the prefix.
wineserver -k || true
wineserver --wait || true

if [ "${TRELLANE_WINDOWS_VM:-1}" = 1 ]; then
    echo "=== windows: the test machine's run (at ${SECONDS} s)"
    # The Windows programs against the virtual board, a Linux program built for this machine, in
    # one boot of the test machine (without SMAP: Wine's processes die of a kernel oops with it).
    host=$build/host
    # -O2 as the shipped build: gcc 12's -O3 warns falsely inside std::string (-Wrestrict).
    cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTRELLANE_TESTS=OFF -DTRELLANE_BENCH=OFF >/dev/null
    cmake --build "$host" -j "$jobs" --target trellane-virtual-board
    status=0
    # The guest keeps what it reads of the host's files (Wine's DLLs, Qt's) in its own cache:
    # without it every Wine process reads them again through the shared file system.
    # Wine starts slowly under emulation: the run takes about 75 s on the 2027-01 machine (its
    # processes start in a few seconds), 15-20 minutes on the 2026-12 ones (40-50 s each).
    tools/vm/run-in-vm.sh --cpu max,-smap --udevd --timeout 2700 --memory 2048 \
        --results "$build/wine-on-board.vm" --append TRELLANE_ROOT_CACHE=cache=loose \
        -- /usr/bin/python3 tests/windows/wine_on_board.py \
        --board "$host/bin/trellane-virtual-board" --bin "$build/bin" --prefix "$WINEPREFIX" \
        --plugins "$qt/plugins" --dlls "$qt/bin" --dlls "$runtime" --dlls "$pthread" || status=$?
    case $status in
    0) ;;
    77) echo "windows.sh: no test machine here: the programs were not run against the board" >&2 ;;
    *) exit "$status" ;;
    esac
fi

echo "=== windows: installer and zip (at ${SECONDS} s)"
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
echo "Windows build: $setup, $zipfile (in ${SECONDS} s)"
