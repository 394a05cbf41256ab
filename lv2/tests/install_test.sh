#!/usr/bin/env bash
# The README's install step, into a scratch root (DESTDIR) instead of the
# user's home: `cmake --install` puts the whole bundle in the configured
# folder, a host finds both plug-ins there, the library exports only its
# LV2 entry point and imports nothing that locks, waits or prints, nor the
# C allocator (so neither can run() on the audio thread; its instances are
# built with operator new, which the allocation test watches in run()).
# Without a configured folder, the bundle goes to the ~/.lv2 of the HOME
# that `cmake --install` runs with, not the one the build was configured
# with.
# Usage: install_test.sh BUILD_DIR [INSTALL_DIR] (the LIMITER_LV2_INSTALL_DIR).
set -euo pipefail
build=$1
install_dir=${2:-}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

if [ -z "$install_dir" ]; then
  install_home=/home/limiter-install-test
  install_dir=$install_home/.lv2
  HOME=$install_home DESTDIR="$root" cmake --install "$build" --component lv2 >/dev/null
else
  DESTDIR="$root" cmake --install "$build" --component lv2 >/dev/null
fi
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
# Locks and waits (pthread, semaphores, futexes, sleeps), output (stdio,
# iostreams, write, syslog) and the C allocator (the malloc family and the
# functions that return its blocks), by their imported symbol names.
forbidden='^(pthread_|sem_|futex|syscall$|nanosleep|usleep|sleep$|printf|fprintf|vfprintf|puts|fputs|fputc|putc|putchar|fwrite|write$|writev|syslog|perror|_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZNSo|malloc$|calloc$|realloc$|reallocarray$|free$|aligned_alloc$|posix_memalign$|memalign$|valloc$|pvalloc$|strdup$|strndup$)'
imports=$(nm -D --undefined-only "$bundle/lookahead_limiter.so" | awk '{ print $2 }' | sed 's/@.*//')
bad=$(grep -E "$forbidden" <<<"$imports" || true)
[ -z "$bad" ] || { echo "FAIL: the library imports functions that lock, wait, print or allocate:"; echo "$bad"; exit 1; }
echo "ok: installed into $install_dir"
