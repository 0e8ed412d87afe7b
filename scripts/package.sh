#!/usr/bin/env bash
# Builds the Debian package in a tree of its own: installed to /usr, without
# the test-only automation socket, the simulators, tests and benchmarks.
# Prints the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${1:-build-dist}"
JOBS="${JOBS:-2}"
cmake -S . -B "$DIST" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DORVANE_TEST_PROBE=OFF -DORVANE_DEV=OFF >/dev/null
rm -f "$DIST"/orvane_*.deb
cmake --build "$DIST" -j "$JOBS" --target package >"$DIST/package.log" 2>&1 || { cat "$DIST/package.log"; exit 1; }
ls "$DIST"/orvane_*.deb
