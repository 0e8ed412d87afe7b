#!/usr/bin/env bash
# The fault table's rows that need only the real window (a broken, unreadable
# or misplaced config file, no home directory): each must leave the window
# alive, say why on the status line and keep the user's file. The rows with
# simulators run by hand: python3 tests/faults/fault_table.py
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVANE_BUILD="${1:-build}"
if [ ! -x "$ORVANE_BUILD/gui/orvane-gui" ]; then
  echo "orvane-gui is not built"; exit 1
fi
export NO_AT_BRIDGE=1
python3 tests/faults/fault_table.py --quick
