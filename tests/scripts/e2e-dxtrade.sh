#!/usr/bin/env bash
# The real window against the bundled platform simulators, driven with keys
# and clicks under the test run's virtual X server. Screenshots and logs go
# to $ORVANE_ARTIFACTS/e2e/.
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVANE_BUILD="${1:-build}"
for program in gui/orvane-gui tools/dxtrade-sim/dxtrade-sim tools/ibgw-sim/ibgw-sim; do
  if [ ! -x "$ORVANE_BUILD/$program" ]; then echo "$program is not built"; exit 1; fi
done
export ORVANE_ARTIFACTS="${ORVANE_ARTIFACTS:-$(cd "$ORVANE_BUILD" && pwd)/artifacts}"
if [ -z "${DISPLAY:-}" ]; then echo "no DISPLAY: run it through scripts/test.sh (private Xvfb)"; exit 1; fi
# Test environment only: no accessibility bus to find without a desktop session.
export NO_AT_BRIDGE=1
python3 tests/e2e/test_dxtrade.py
python3 tests/e2e/test_latency.py
