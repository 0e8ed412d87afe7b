#!/usr/bin/env bash
# Runs every test suite against an already built tree and prints one
# closing tally. Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
export ORVANE_ARTIFACTS="${ORVANE_ARTIFACTS:-$PWD/$BUILD/artifacts}"
mkdir -p "$ORVANE_ARTIFACTS"

passed=0
failed=0
run_suite() {
  local name="$1"; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== $name FAILED"; fi
}

# Suites that need a display share one virtual X server.
source scripts/xvfb.sh
start_xvfb

run_suite "unit and integration (ctest)" ctest --test-dir "$BUILD" --output-on-failure -j 2 --timeout 300
if [ -d tests/page ]; then
  run_suite "page (chromium)" node --test --test-concurrency=1 tests/page/
fi
for script in tests/scripts/*.sh; do
  [ -e "$script" ] || continue
  run_suite "$(basename "$script" .sh)" bash "$script" "$BUILD"
done

stop_xvfb
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
