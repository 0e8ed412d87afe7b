#!/usr/bin/env bash
# Runs every benchmark of a built tree; each prints our figure beside its
# baseline. The load run of the whole program is separate:
# bench/load/load_run.sh BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
found=0
for bench in $(find "$BUILD/bench" -type f -executable -name '*_bench' | sort); do
  found=1
  echo "=== $bench"
  "$bench" --benchmark_counters_tabular=true
done
[ "$found" -eq 1 ] || { echo "no benchmarks built under $BUILD/bench"; exit 1; }
