#!/usr/bin/env bash
# The window against a bundled broker simulator, in a home of its own:
# nothing in the user's ~/.config/orvane or keyring is touched.
#   scripts/demo.sh BUILD dxtrade|ibkr
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
BROKER="${2:-dxtrade}"
ROOT="$BUILD/demo/$BROKER"
GUI="$BUILD/gui/orvane-gui"

if [ ! -x "$GUI" ]; then echo "demo: $GUI is not built"; exit 1; fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display; run it from a desktop session (or under xvfb-run)"; exit 1
fi

rm -rf "$ROOT"
mkdir -p "$ROOT/home/.config/orvane"
CONFIG="$ROOT/home/.config/orvane/config.toml"

# The simulators write their port once they accept connections.
wait_for_port() {
  for _ in $(seq 300); do
    grep -qx '[0-9][0-9]*' "$ROOT/port" 2>/dev/null && return 0
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: the simulator did not start:"; cat "$ROOT/sim.log"; exit 1
}

SIM_PID=""
cleanup() { if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT INT TERM

EXTRA_ENV=()
case "$BROKER" in
  dxtrade)
    "$BUILD/tools/dxtrade-sim/dxtrade-sim" --tls --cert-dir "$ROOT/certs" --scenario demo \
      --port-file "$ROOT/port" >"$ROOT/sim.log" 2>&1 &
    SIM_PID=$!
    wait_for_port
    PORT=$(tr -d '\n' <"$ROOT/port")
    # The certificate authority the simulator made for itself (--cert-dir).
    CA="$ROOT/certs/ca.pem"
    # The demo login sits in the file once; the first start moves it into
    # the (private) keyring and rewrites the file without it.
    cat >"$CONFIG" <<TOML
theme = "default"

[broker]
broker_type = "dxtrade"
base_url = "https://127.0.0.1:$PORT"
username = "demo"
password = "demo-pass"

[account]
allow_live = false
TOML
    # Only this process trusts the simulator's own certificate authority.
    EXTRA_ENV=(SSL_CERT_FILE="$CA")
    echo "demo: dxTrade simulator on https://127.0.0.1:$PORT (paper account DEMO-1001)"
    ;;
  ibkr)
    "$BUILD/tools/ibgw-sim/ibgw-sim" --port 0 --port-file "$ROOT/port" --scenario demo \
      >"$ROOT/sim.log" 2>&1 &
    SIM_PID=$!
    wait_for_port
    PORT=$(tr -d '\n' <"$ROOT/port")
    cat >"$CONFIG" <<TOML
[broker]
broker_type = "ibkr"
base_url = ""
gateway_address = "127.0.0.1:$PORT"
client_id = 2001

[account]
allow_live = false
TOML
    echo "demo: IB Gateway simulator on 127.0.0.1:$PORT"
    ;;
  *) echo "demo: unknown broker $BROKER (dxtrade or ibkr)"; exit 2 ;;
esac

echo "demo: press c to connect, ? for the keys; close the window to end the demo"
# The demo login stays inside the demo: the program keeps it in a fresh
# session keyring only, never in the desktop's Secret Service or the
# user's persistent keyring. A user namespace also gives it a persistent
# keyring of its own.
ISOLATE=(env ORVANE_SESSION_KEYRING_ONLY=1 keyctl session -)
if unshare -U -r true 2>/dev/null; then ISOLATE=(env ORVANE_SESSION_KEYRING_ONLY=1 unshare -U -r keyctl session -); fi
env HOME="$ROOT/home" "${EXTRA_ENV[@]}" "${ISOLATE[@]}" "$GUI" "${@:3}"
