#!/usr/bin/env bash
# The real window under the test run's virtual X server.
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVANE_BUILD="${1:-build}"
if [ ! -x "$ORVANE_BUILD/gui/orvane-gui" ]; then
  echo "orvane-gui is not built"; exit 1
fi
# Test environment only: no accessibility bus to find as root without a
# desktop session.
export NO_AT_BRIDGE=1
python3 tests/e2e/test_window.py
# One window per configuration directory, on a private session bus.
dbus-run-session -- python3 tests/e2e/test_single_instance.py
