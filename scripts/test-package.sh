#!/usr/bin/env bash
# The Debian package: built by CPack from the package preset, checked by
# lintian, then installed into a fresh Debian 12 root (debootstrap, its
# tarball cached under build/package-root) with apt: the tool runs from
# /usr/bin, lv2ls finds both plug-ins, the man page renders, the versions
# agree, and dpkg -r leaves none of the package's files behind.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

mirror=http://deb.debian.org/debian
version=$(head -n1 VERSION)
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/lookahead-limiter_*.deb
(cd build/package && cpack >/dev/null)
deb=build/package/lookahead-limiter_${version}_amd64.deb
[ -f "$deb" ] || { echo "no $deb" >&2; exit 1; }
echo "built $deb"

# No errors, and no warnings but the one kept: CPack's maintainer scripts
# call ldconfig for any shared object below /usr/lib/DIR, here the CLAP
# plug-in in /usr/lib/clap, where CLAP hosts look (the call finds no
# library and does no harm). lintian's root warning is not about the package.
kept=maintscript-calls-ldconfig
lintian --suppress-tags "$kept" "$deb" 2>&1 | grep -v '^running with root privileges' || true
lintian --suppress-tags "$kept" --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian rejects $deb" >&2; exit 1; }

# Only what the libraries need: no build or test tool among the dependencies.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$depends" | tr -d ' ')
if grep -Eqx -- '.*-dev|cmake|make|gcc(-[0-9]+)?|g\+\+(-[0-9]+)?|clang(-[0-9]+)?|help2man|lintian|pkg-config|lilv-utils|jalv|wine|valgrind|ffmpeg|debootstrap' <<<"$names"; then
  echo "a build or test tool among the dependencies: $depends" >&2
  exit 1
fi

cache=build/package-root
tarball=$cache/bookworm-minbase.tgz
root=$cache/root
mkdir -p "$cache"
if [ ! -f "$tarball" ]; then
  debootstrap --variant=minbase --make-tarball="$PWD/$tarball.part" bookworm "$cache/tarball-work" "$mirror" >/dev/null
  mv "$tarball.part" "$tarball"
  rm -rf "$cache/tarball-work"
fi
unmount() {
  for m in proc dev; do mountpoint -q "$root/$m" && umount -l "$root/$m"; done
  return 0
}
unmount
rm -rf "$root"
trap unmount EXIT
debootstrap --variant=minbase --unpack-tarball="$PWD/$tarball" bookworm "$root" "$mirror" >/dev/null
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root dpkg-query -W -f '${Package}\n' | sort >"$cache/before"
in_root apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
in_root dpkg-query -W -f '${Package}\n' | sort >"$cache/after"
# Every package the install brought is the package or reached by its Depends.
in_root apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances lookahead-limiter | sed -n 's/^\([a-z0-9][^ ]*\)$/\1/p; s/^ *Depends: \([^ <]*\)$/\1/p' \
  | sort -u >"$cache/closure"
extra=$(comm -13 "$cache/before" "$cache/after" | comm -23 - "$cache/closure")
[ -z "$extra" ] || { echo "installed beyond the package's dependencies: $extra" >&2; exit 1; }
echo "installed with $(comm -13 "$cache/before" "$cache/after" | wc -l) packages, the package's dependencies only"

# The tool, before anything else is installed: its dependencies suffice.
in_root sh -c 'cd /tmp && /usr/bin/limiter demo --quiet && test -s limiter-demo/output.wav && test -s limiter-demo/plot.png'
in_root limiter info | grep -q "^module      /usr/lib/x86_64-linux-gnu/lookahead-limiter/limiter-effect.so$" \
  || { echo "the installed tool does not load the installed module" >&2; exit 1; }
echo "limiter demo and limiter info run from /usr/bin"

# One version: the tool, the package, the LV2 plug-ins' minor and micro version.
[ "$(in_root limiter --version)" = "limiter $version" ] || { echo "limiter --version is not $version" >&2; exit 1; }
[ "$(in_root dpkg-query -W -f '${Version}' lookahead-limiter)" = "$version" ] || { echo "package version is not $version" >&2; exit 1; }
IFS=. read -r _ minor micro <<<"$version"
for uri in urn:lookahead-limiter:mono urn:lookahead-limiter:stereo; do
  ttl=$(cat "$root"/usr/lib/lv2/lookahead-limiter.lv2/*.ttl)
  grep -q "lv2:minorVersion $minor *[;.]" <<<"$ttl" && grep -q "lv2:microVersion $micro *[;.]" <<<"$ttl" \
    || { echo "$uri: the Turtle's lv2:minorVersion/lv2:microVersion are not $minor/$micro" >&2; exit 1; }
done
for clap in "$root"/usr/lib/clap/*.clap; do
  [ -e "$clap" ] || continue
  grep -qaF "$version" "$clap" || { echo "$clap: no version $version in the descriptor" >&2; exit 1; }
done
echo "version $version everywhere"

# The hosts' and the reader's tools, installed after the tool's own checks.
in_root apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends lilv-utils man-db >/dev/null
found=$(in_root env -u LV2_PATH lv2ls | grep -c '^urn:lookahead-limiter:\(mono\|stereo\)$' || true)
[ "$found" = 2 ] || { echo "lv2ls finds $found of the 2 plug-ins in /usr/lib/lv2" >&2; exit 1; }
echo "lv2ls finds both plug-ins"
page=$(in_root env MANPAGER=cat MANWIDTH=80 man limiter 2>&1)
for want in 'limiter - limit audio files' '--threshold DB' 'limiter demo' '--module PATH'; do
  grep -qF -- "$want" <<<"$page" || { echo "man limiter lacks '$want'" >&2; exit 1; }
done
echo "man limiter renders"

# Removal leaves nothing of the package's.
in_root dpkg -r lookahead-limiter >/dev/null
left=""
while read -r path; do
  [ -e "$root/$path" ] || [ -L "$root/$path" ] && left+=" $path"
done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')
for dir in usr/lib/lv2/lookahead-limiter.lv2 usr/lib/x86_64-linux-gnu/lookahead-limiter usr/share/doc/lookahead-limiter; do
  [ -e "$root/$dir" ] && left+=" $dir"
done
[ -z "$left" ] || { echo "dpkg -r left:$left" >&2; exit 1; }
echo "dpkg -r removes every file; package test passed"
