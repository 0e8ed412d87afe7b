#!/usr/bin/env bash
# The load run (a measurement, not a test; scripts/test.sh does not run it):
# a broker simulator pushes 1,000 quote updates per second for 30 seconds
# to a session holding 2,000 orders and 50 quoted positions, then idles at
# 1 quote/s. dxTrade (default) adds an order storm (200 order transitions
# per second, one changed order per ORDERS message); --broker ibkr runs the
# same load through ibgw-sim's TWS API, without a storm. The real window's
# CPU time, memory, quote-to-screen lag, the screen age of the order bar's
# quote, key and hotkey-to-wire latency, positions shown with a Last figure
# and the order rows left wrong are printed, ending with `name: value` lines.
#   bench/load/load_run.sh [BUILD] [--broker dxtrade|ibkr] [--seconds N] [--rate R]
#                          [--orders N] [--positions N] [--storm-rate R] [--whole-lists]
#                          [--idle-seconds N] [--idle-settle N]
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVANE_BUILD="${1:-build}"
shift || true
for program in gui/orvane-gui tools/dxtrade-sim/dxtrade-sim tools/ibgw-sim/ibgw-sim bench/load/screen-damage; do
  if [ ! -x "$ORVANE_BUILD/$program" ]; then echo "load run: $program is not built"; exit 1; fi
done
export ORVANE_ARTIFACTS="${ORVANE_ARTIFACTS:-$(cd "$ORVANE_BUILD" && pwd)/artifacts}"
export NO_AT_BRIDGE=1
# A private virtual display unless the caller keeps its own.
source scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT
python3 bench/load/load_run.py "$@"
