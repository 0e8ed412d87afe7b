#!/usr/bin/env bash
# The independent-peer check: @stoqey/ib against the built ibgw-sim.
#   tests/scripts/ibgw-stoqey.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build}"
SIM="$(cd "$BUILD" && pwd)/tools/ibgw-sim/ibgw-sim"
if [ ! -x "$SIM" ]; then
  echo "ibgw-stoqey: $SIM is not built"
  exit 1
fi
if [ ! -d node_modules/@stoqey/ib ]; then
  echo "ibgw-stoqey: @stoqey/ib is missing; run: bash scripts/setup.sh --with-npm"
  exit 1
fi
IBGW_SIM="$SIM" exec node --test --test-concurrency=1 tests/ibkr-node/
