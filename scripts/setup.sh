#!/usr/bin/env bash
# Installs every Debian package listed in scripts/packages.txt that is not
# installed yet, then the npm packages: the program's own (the page's chart
# library) always, the tests' with --with-npm. Quiet and quick when
# everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

mapfile -t wanted < <(grep -vE '^\s*(#|$)' scripts/packages.txt)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js may come from another source than Debian (with its own npm);
# only a machine without it gets Debian's.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# Whether node_modules holds each package the program itself needs
# (package.json's dependencies: the page's chart library, which every
# build embeds) at the version package-lock.json pins.
runtime_packages_ready() {
  node -e '
    const lock = require("./package-lock.json").packages || {};
    for (const name of Object.keys(require("./package.json").dependencies || {})) {
      let have = null;
      try { have = require(`./node_modules/${name}/package.json`).version; } catch {}
      if (!lock[`node_modules/${name}`] || have !== lock[`node_modules/${name}`].version) process.exit(1);
    }' 2>/dev/null
}

install_all_npm_packages() {
  npm install --no-audit --no-fund --loglevel=error >/dev/null
  touch node_modules/.installed
}

if [ "${1:-}" = "--with-npm" ]; then
  if [ ! -d node_modules ] || [ package.json -nt node_modules/.installed ] || ! runtime_packages_ready; then
    echo "setup: installing npm packages"
    install_all_npm_packages
  fi
elif ! runtime_packages_ready; then
  # A build needs only the program's packages; a checkout that has the
  # tests' packages keeps them.
  echo "setup: installing the page's npm packages"
  if [ -f node_modules/.installed ]; then
    install_all_npm_packages
  else
    npm ci --omit=dev --no-audit --no-fund --loglevel=error >/dev/null
  fi
fi
