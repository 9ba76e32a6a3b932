#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the pictures of the read-me and the metainfo in docs/, from the real windows under a
# virtual X server, and the PDF report's page with pdftoppm. Needs a build folder with the
# tests (cmake --preset dev), xvfb-run and poppler-utils.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-dev}
cmake --build "$build" --target trellane-screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a "$build/bin/trellane-screenshots" "$PWD/docs"
pdftoppm -png -r 60 -singlefile docs/selftest-report.pdf docs/selftest-report
