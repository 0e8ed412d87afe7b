#!/usr/bin/env bash
# The soak (a measurement, not a test; scripts/test.sh does not run it): the
# real window against dxtrade-sim at 200 quote updates per second with a
# steady stream of order fills for N minutes (default 30), sampled every
# minute: resident memory, descriptors and threads of every process, the
# journal's size and the quote-to-screen lag. Prints growth after warm-up
# and the lag of the first and last five minutes.
#   bench/load/soak.sh [BUILD] [--minutes N] [--rate R] [--fill-every S] [--warmup M]
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVANE_BUILD="${1:-build}"
shift || true
for program in gui/orvane-gui tools/dxtrade-sim/dxtrade-sim; do
  if [ ! -x "$ORVANE_BUILD/$program" ]; then echo "soak: $program is not built"; exit 1; fi
done
export ORVANE_ARTIFACTS="${ORVANE_ARTIFACTS:-$(cd "$ORVANE_BUILD" && pwd)/artifacts}"
export NO_AT_BRIDGE=1
source scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT
python3 bench/load/soak.py "$@"
