#!/usr/bin/env bash
# The README's install step, into a scratch root (DESTDIR) instead of the
# user's home: `cmake --install` puts the whole bundle in the configured
# folder, a host finds both plug-ins there, and the library exports only
# its LV2 entry point.
# Usage: install_test.sh BUILD_DIR INSTALL_DIR (the LIMITER_LV2_INSTALL_DIR).
set -euo pipefail
build=$1
install_dir=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --component lv2 >/dev/null
bundle="$root$install_dir/lookahead-limiter.lv2"
for file in manifest.ttl limiter.ttl lookahead_limiter.so; do
  [ -f "$bundle/$file" ] || { echo "FAIL: $file not installed in $bundle"; exit 1; }
done
listed=$(LV2_PATH="$root$install_dir" lv2ls)
for uri in urn:lookahead-limiter:mono urn:lookahead-limiter:stereo; do
  grep -qx "$uri" <<<"$listed" || { echo "FAIL: lv2ls does not list $uri from the installed bundle"; exit 1; }
done
exports=$(nm -D --defined-only "$bundle/lookahead_limiter.so" | awk '{ print $3 }')
[ "$exports" = "lv2_descriptor" ] || { echo "FAIL: the library exports more than lv2_descriptor:"; echo "$exports"; exit 1; }
echo "ok: installed into $install_dir"
