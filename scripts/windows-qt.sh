#!/bin/bash
# SPDX-License-Identifier: MIT
# Qt for Windows (mingw-w64, x86_64), built from Debian's own qt6-base source at the host Qt's
# version, once: the result is cached under ~/.cache/trellane, keyed by this script and the
# toolchain file, so a changed recipe rebuilds and an unchanged one costs nothing.
# The last line of standard output is the Qt prefix. Build log: <cache>/qt6-win64-<key>.log.
# TRELLANE_QT_JOBS (default 2) and TRELLANE_QT_NICE (default 19) bound its share of the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
trellane_install "${TRELLANE_WINDOWS_QT_DEPS[@]}" >&2

key=$(cat "${BASH_SOURCE[0]}" "$root/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/trellane
prefix=$cache/qt6-win64-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
work=$cache/qt6-win64-$key.work
log=$cache/qt6-win64-$key.log
mkdir -p "$work"
echo "Qt for Windows not cached: building it in $work (log: $log)" >&2

# A private apt configuration: deb-src lines for the mirrors and suites the system uses, its own
# lists and cache, so the system's sources are never touched.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
{
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^deb \(\[[^]]*\] \)\?\(.*\)$/deb-src \1\2/p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush() {
                 if (types ~ /(^| )deb( |$)/ && uris != "") {
                     n = split(uris, u, " "); m = split(suites, s, " ")
                     for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                         print "deb-src " (key != "" ? "[signed-by=" key "] " : "") u[i] " " s[j] " " comps
                 }
                 types = uris = suites = comps = key = ""
             }
             /^[ \t]*$/ { flush(); next }
             /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
             /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
             /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
             /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
             /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
             END { flush() }' "$f"
    done
} | grep -F debian >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Get::List-Cleanup=0")
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
# The sources are kept apart from the keyed build: a changed recipe does not fetch them again.
src=$cache/qt6-win64-src-${qt_version//[^A-Za-z0-9.+-]/_}
if [ ! -f "$src/.fetched" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    apt-get "${apt_opts[@]}" update -qq >&2
    (cd "$src" && apt-get "${apt_opts[@]}" source -qq "qt6-base=$qt_version" sqlite3 >&2)
    touch "$src/.fetched"
fi
qt_src=$(find "$src" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
sqlite_src=$(find "$src" -maxdepth 1 -type d -name 'sqlite3-*' | head -1)

# Debian's repack drops Qt's bundled SQLite; the sqlite3 source makes the same amalgamation.
if [ ! -f "$qt_src/src/3rdparty/sqlite/sqlite3.c" ]; then
    (cd "$sqlite_src" && { [ -f Makefile ] || ./configure -q >&2; } && make -s sqlite3.c >&2)
    mkdir -p "$qt_src/src/3rdparty/sqlite"
    cp "$sqlite_src/sqlite3.c" "$sqlite_src/sqlite3.h" "$qt_src/src/3rdparty/sqlite/"
fi

build=$work/build
mkdir -p "$build"
jobs=${TRELLANE_QT_JOBS:-2}
niceness=${TRELLANE_QT_NICE:-19}
# Where ccache is installed a changed recipe recompiles only what it changed.
launcher=()
command -v ccache >/dev/null &&
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# What no program of ours uses, left out of Qt's build (by default Qt builds it all).
# Accessibility stays, for the people who read the window through a screen reader;
# the session manager, through which a logoff tells the program it ends; time zones, for the
# dates of reports; tab bars, command-link buttons and input dialogs, which the Windows style
# uses whatever the window shows.
unused=()
for feature in graphicsview mdiarea calendarwidget dockwidget undocommand wizard textbrowser \
    textodfwriter textmarkdownreader textmarkdownwriter movie systemtrayicon fontcombobox \
    colordialog lcdnumber keysequenceedit dial columnview splashscreen toolbox \
    style-stylesheet gestures scroller treewidget fontdialog \
    progressdialog errormessage datawidgetmapper \
    picture syntaxhighlighter whatsthis imageformat_ppm imageformat_xbm gif ico \
    mimetype hijricalendar islamiccivilcalendar jalalicalendar sharedmemory \
    systemsemaphore concatenatetablesproxymodel transposeproxymodel xml sqlmodel \
    itemmodeltester; do
    unused+=("-no-feature-$feature")
done
if [ ! -f "$build/build.ninja" ]; then
    (cd "$build" && nice -n "$niceness" "$qt_src/configure" -prefix "$prefix" \
        -xplatform win32-g++ -qt-host-path /usr -release -shared -nomake tests -nomake examples \
        -no-opengl -no-dbus -no-icu -no-glib -no-fontconfig -qt-freetype -qt-zlib -qt-pcre \
        -qt-libpng -no-libjpeg -qt-harfbuzz -sql-sqlite -qt-sqlite -no-sql-odbc -no-sql-psql \
        -no-feature-tabletevent -no-feature-direct2d -no-feature-printsupport \
        -no-feature-concurrent -no-feature-network -no-feature-directwrite \
        "${unused[@]}" -- -G Ninja \
        "${launcher[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >>"$log" 2>&1 ||
        { tail -30 "$log" >&2; exit 1; }
fi
# Ninja's own [done/total] lines are the progress; they go to the log and the terminal.
nice -n "$niceness" cmake --build "$build" --parallel "$jobs" 2>&1 | tee -a "$log" >&2
nice -n "$niceness" cmake --install "$build" >>"$log" 2>&1
touch "$prefix/.complete"
echo "$prefix"
