#!/usr/bin/env bash
# What `cmake --install` lays down in a temporary root: the program, which
# answers --version, and its desktop integration, each file checked by
# Debian's own validator.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build}"
ID=com.tessmark.orvane
VERSION=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --build "$BUILD" --target orvane-gui orvane-icons orvane-data >/dev/null
DESTDIR="$root" cmake --install "$BUILD" --prefix /usr >/dev/null

icon_sizes=(16 24 32 48 64 128 256 512)
expected=(usr/bin/orvane-gui
          usr/share/applications/$ID.desktop
          usr/share/metainfo/$ID.metainfo.xml
          usr/share/man/man1/orvane-gui.1.gz
          usr/share/doc/orvane/config.example.toml
          usr/share/doc/orvane/copyright
          usr/share/doc/orvane/changelog.gz
          usr/share/icons/hicolor/scalable/apps/$ID.svg)
for s in "${icon_sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/$ID.png"); done
for f in "${expected[@]}"; do
  [ -s "$root/$f" ] || fail "not installed: /$f"
done
for s in "${icon_sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/$ID.png"
  [ -s "$png" ] && { file "$png" | grep -q "PNG image data, $s x $s," || fail "$png is not a ${s}x${s} PNG"; }
done
# Nothing of the simulators or the tests.
stray=$(cd "$root" && find . -type f | grep -E 'sim|test|bench' || true)
[ -z "$stray" ] || fail "installed test files: $stray"

desktop="$root/usr/share/applications/$ID.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx "Icon=$ID" "$desktop" || fail "the launcher names another icon"
grep -qx "Exec=orvane-gui" "$desktop" || fail "the launcher starts another program"
metainfo="$root/usr/share/metainfo/$ID.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null || { appstreamcli validate --no-net "$metainfo"; fail "appstreamcli validate"; }
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$metainfo" || fail "metainfo names another desktop file"
# Release notes for this version, newest first, in both change logs.
first_release=$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$first_release" = "$VERSION" ] || fail "metainfo's newest release is $first_release, not $VERSION"
zcat "$root/usr/share/doc/orvane/changelog.gz" | head -1 | grep -q "^orvane ($VERSION)" ||
  fail "changelog's newest entry is not $VERSION"

manual="$root/usr/share/man/man1/orvane-gui.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$manual" 2>/dev/null | col -b)
for part in --debug --version config.toml orders.db "[broker]" "[account]" "[tui]" "[[hotkeys]]" Escape; do
  grep -qF -- "$part" <<<"$page" || fail "the manual page does not mention $part"
done

out=$("$root/usr/bin/orvane-gui" --version) || fail "--version failed"
[[ "$out" == "orvane-gui $VERSION ("*")" ]] || fail "--version printed '$out'"

[ "$failed" -eq 0 ] && echo "install: all files in place, valid, and the program answers: $out"
exit "$failed"
