#!/usr/bin/env bash
# The Debian package: built by CPack in a tree of its own, clean for
# lintian (no errors; warnings are printed), its dependencies computed, and
# neither the simulators nor the test-only automation socket in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build}"
deb=$(bash scripts/package.sh "$BUILD-dist" | tail -1)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

echo "lintian $(basename "$deb"):"
status=0
report=$(lintian --tag-display-limit 0 "$deb" 2>&1) || status=$?
grep -v "root privileges" <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = "misc" ] || fail "no section"
grep -q "@" <<<"$(dpkg-deb -f "$deb" Maintainer)" || fail "no maintainer address"

contents=$(dpkg-deb -c "$deb")
grep -qE 'sim|test|bench' <<<"$contents" && fail "simulators or tests in the package"
grep -q './usr/bin/orvane-gui$' <<<"$contents" || fail "the program is not in the package"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
grep -q ORVANE_TEST_PROBE "$unpacked/usr/bin/orvane-gui" && fail "the packaged program carries the test probe"

[ "$failed" -eq 0 ] && echo "package: $deb"
exit "$failed"
