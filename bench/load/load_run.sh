#!/usr/bin/env bash
# The load run (a measurement, not a test; scripts/test.sh does not run it):
# dxtrade-sim pushes 1,000 QUOTE updates per second and an order storm
# (200 order transitions per second, one changed order per ORDERS message)
# for 30 seconds to a session holding 2,000 orders, then idles at 1 quote/s;
# the real window's CPU time, memory, quote-to-screen lag, key and
# hotkey-to-wire latency and the order rows left wrong are printed, ending
# with `name: value` lines.
#   bench/load/load_run.sh [BUILD] [--seconds N] [--rate R] [--orders N]
#                          [--storm-rate R] [--whole-lists] [--idle-seconds N] [--idle-settle N]
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVANE_BUILD="${1:-build}"
shift || true
for program in gui/orvane-gui tools/dxtrade-sim/dxtrade-sim bench/load/screen-damage; do
  if [ ! -x "$ORVANE_BUILD/$program" ]; then echo "load run: $program is not built"; exit 1; fi
done
export ORVANE_ARTIFACTS="${ORVANE_ARTIFACTS:-$(cd "$ORVANE_BUILD" && pwd)/artifacts}"
export NO_AT_BRIDGE=1
# A private virtual display unless the caller keeps its own.
source scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT
python3 bench/load/load_run.py "$@"
