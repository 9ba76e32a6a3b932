#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the C test program as a user would: libtrellane's runtime and development parts
# installed into a scratch prefix, then the compiler given only what trellane.pc says, with
# C99 and every warning an error.
# Usage: build-c-test.sh BUILD_DIR SOURCE OUTPUT CC [EXTRA_FLAGS...] (the build's sanitizers;
# after the libraries, so that libraries among them come last)
set -euo pipefail
build=$1 source=$2 output=$3 cc=$4
shift 4
stage=$(dirname "$output")/lib-stage
rm -rf "$stage"
for component in libtrellane1 libtrellane-dev; do
    cmake --install "$build" --component "$component" --prefix "$stage" >/dev/null
done
pc=$(find "$stage" -name trellane.pc)
[ -n "$pc" ] || { echo "build-c-test.sh: no trellane.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --define-variable=prefix="$stage" --cflags --libs trellane)
libdir=$(pkg-config --define-variable=prefix="$stage" --variable=libdir trellane)
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "$source" $flags "$@" -Wl,-rpath,"$libdir" \
    -o "$output"
