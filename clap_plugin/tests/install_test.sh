#!/usr/bin/env bash
# The README's install step with HOME at a scratch folder: `cmake --install`
# puts the .clap in ~/.clap of whoever installs (read when installing, not
# when configuring); the file exports only clap_entry and imports nothing
# that locks, waits or prints (so process() cannot, on the audio thread).
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" cmake --install "$build" --component clap >/dev/null
clap="$home/.clap/lookahead-limiter.clap"
[ -f "$clap" ] || { echo "FAIL: lookahead-limiter.clap not installed in $home/.clap"; exit 1; }
# (A sanitizer build adds its own markers.)
exports=$(nm -D --defined-only "$clap" | awk '{ print $3 }' | grep -v '^__odr_asan' || true)
[ "$exports" = "clap_entry" ] || { echo "FAIL: the library exports more than clap_entry:"; echo "$exports"; exit 1; }
# Locks and waits (pthread, semaphores, futexes, sleeps) and output (stdio,
# iostreams, write, syslog), by their imported symbol names.
forbidden='^(pthread_|sem_|futex|syscall$|nanosleep|usleep|sleep$|printf|fprintf|vfprintf|puts|fputs|fputc|putc|putchar|fwrite|write$|writev|syslog|perror|_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZNSo|__atomic_)'
imports=$(nm -D --undefined-only "$clap" | awk '{ print $2 }' | sed 's/@.*//')
bad=$(grep -E "$forbidden" <<<"$imports" || true)
[ -z "$bad" ] || { echo "FAIL: the library imports functions that lock, wait or print:"; echo "$bad"; exit 1; }
echo "ok: installed into ~/.clap"
