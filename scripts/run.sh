#!/usr/bin/env bash
# Starts the program with the user's own configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
if [ ! -x "$BUILD/gui/orvane-gui" ]; then
  echo "orvane-gui is not built yet (the window is still to come)."
  exit 0
fi
exec "$BUILD/gui/orvane-gui" "${@:2}"
