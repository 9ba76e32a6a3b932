#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a configured build folder (trellane, and the library's:
# libtrellane1, libtrellane-dev, python3-trellane), installs them, starts the installed tool and
# the demo offscreen for a few seconds each, builds a C program and runs Python against the
# installed library, and removes the packages again.
# Installing needs root (CI runs as root); otherwise only the package is built and checked.
# Usage: scripts/package-test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "=== package"
rm -f "$build"/trellane_*.deb "$build"/libtrellane*.deb "$build"/python3-trellane_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then echo "$log"; exit 1; fi
deb=$(ls "$build"/trellane_*.deb)
echo "$deb: $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Depends
contents=$(dpkg-deb -c "$deb")
for f in ./usr/lib/trellane/trellane ./usr/lib/trellane/trellane-demo ./usr/lib/trellane/a_lire.txt \
         ./usr/lib/trellane/trellane-virtual-board ./usr/bin/trellane \
         ./usr/share/applications/org.trellane.Trellane.desktop \
         ./usr/share/metainfo/org.trellane.Trellane.metainfo.xml rules.d/70-trellane.rules \
         ./usr/share/man/man1/trellane.1.gz ./usr/share/man/man1/trellane-cli.1.gz \
         ./usr/share/man/man1/trellane-virtual-board.1.gz ./usr/share/man/man1/trellane-demo.1.gz \
         ./usr/share/bash-completion/completions/trellane-cli \
         ./usr/lib/trellane/trellaned ./usr/bin/trellaned ./usr/share/man/man8/trellaned.8.gz \
         ./lib/systemd/system/trellaned.service ./usr/share/doc/trellane/examples/trellaned.conf \
         ./usr/share/doc/trellane/copyright ./usr/share/doc/trellane/changelog.gz; do
    grep -q -- "$f" <<<"$contents" || { echo "FAIL: $f not in the package"; exit 1; }
done

libdebs=("$build"/libtrellane1_*.deb "$build"/libtrellane-dev_*.deb "$build"/python3-trellane_*.deb)
lib_contents=$(for d in "${libdebs[@]}"; do dpkg-deb -c "$d"; done)
for f in /libtrellane.so.1.0.0 /libtrellane.so.1 /libtrellane.so ./usr/include/trellane/trellane.h \
         /pkgconfig/trellane.pc ./usr/share/man/man3/libtrellane.3.gz \
         ./usr/lib/python3/dist-packages/trellane/__init__.py \
         ./usr/lib/python3/dist-packages/trellane/pytest_plugin.py \
         ./usr/lib/python3/dist-packages/trellane-1.0.0.dist-info/entry_points.txt \
         ./usr/share/doc/libtrellane1/copyright ./usr/share/doc/python3-trellane/changelog.gz; do
    grep -q -- "$f" <<<"$lib_contents" || { echo "FAIL: $f not in the library's packages"; exit 1; }
done
dpkg-deb -I "$build"/libtrellane1_*.deb shlibs symbols triggers >/dev/null ||
    { echo "FAIL: libtrellane1 lacks shlibs, symbols or its ldconfig trigger"; exit 1; }

# Debian's own checks: any error or warning fails. The README's "Packaging notes" explain the
# informational tags that remain.
echo "=== lintian"
if command -v lintian >/dev/null; then
    rc=0
    report=$(lintian --fail-on error,warning --display-info --pedantic "$deb" "${libdebs[@]}" 2>&1) ||
        rc=$?
    grep -v 'running with root privileges' <<<"$report" || true
    [ "$rc" -eq 0 ] || { echo "FAIL: lintian reports errors or warnings ($rc)"; exit 1; }
    echo "lintian: no error, no warning"
else
    echo "FAIL: lintian is not installed (scripts/deps.sh installs it)"
    exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root (run as root, as CI does)"
    exit 0
fi
if dpkg-query -W -f='${Status}' trellane 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP: a trellane package is already installed here; not replacing it"
    exit 0
fi

for package in libtrellane1 libtrellane-dev python3-trellane; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        echo "SKIP: a $package package is already installed here; not replacing it"
        exit 0
    fi
done

remove() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq trellane libtrellane1 libtrellane-dev \
        python3-trellane >/dev/null
}
trap remove EXIT
start=$(date +%s%N)
local_debs=("./$deb")
for d in "${libdebs[@]}"; do local_debs+=("./$d"); done
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${local_debs[@]}" >/dev/null
echo "installed in $(( ($(date +%s%N) - start) / 1000000 )) ms"

# Each program must still be running when timeout stops it (exit code 124).
for program in /usr/bin/trellane /usr/bin/trellane-demo; do
    rc=0
    QT_QPA_PLATFORM=offscreen timeout 3 "$program" 2>/dev/null || rc=$?
    if [ "$rc" -ne 124 ]; then
        echo "FAIL: $program ended with code $rc within 3 s"
        exit 1
    fi
    echo "$program ran for 3 s"
done
[ -f /usr/lib/trellane/a_lire.txt ] || { echo "FAIL: no read-me beside the installed tool"; exit 1; }
for page in trellane trellane-cli trellane-virtual-board trellane-demo trellaned libtrellane; do
    man -w "$page" >/dev/null 2>&1 || { echo "FAIL: man does not find $page"; exit 1; }
done
# The service is installed, not enabled, and its unit reads as systemd expects.
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify /lib/systemd/system/trellaned.service ||
        { echo "FAIL: systemd-analyze verify trellaned.service"; exit 1; }
fi
# The library as its users take it: a C program from the installed header and trellane.pc,
# the Python package through the system's loader, its pytest plugin through its entry point.
work=$(mktemp -d)
trap 'rm -rf "$work"; remove' EXIT
printf '#include <trellane/trellane.h>\n#include <stdio.h>\nint main(void) { puts(trellane_version()); return 0; }\n' >"$work/v.c"
# shellcheck disable=SC2046 # pkg-config's words
cc -std=c99 -Wall -Wextra -Werror -pedantic "$work/v.c" $(pkg-config --cflags --libs trellane) \
    -o "$work/v" || { echo "FAIL: a C program does not build against libtrellane-dev"; exit 1; }
[ "$("$work/v")" = "$(dpkg-query -W -f='${Version}' libtrellane1)" ] ||
    { echo "FAIL: the C program does not run against libtrellane1"; exit 1; }
version=$(cd "$work" && /usr/bin/python3 -c 'import trellane; print(trellane.version())') ||
    { echo "FAIL: python3 cannot import trellane"; exit 1; }
echo "C and python3 load libtrellane $version"
help=$(cd "$work" && /usr/bin/python3 -m pytest --help 2>/dev/null) || true
grep -q -- --trellane-board <<<"$help" || { echo "FAIL: pytest does not load the trellane plugin"; exit 1; }
echo "pytest loads the trellane plugin"
echo "package ok"
