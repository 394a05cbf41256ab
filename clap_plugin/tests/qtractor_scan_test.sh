#!/usr/bin/env bash
# The plug-ins as a foreign host finds them: qtractor's plug-in scanner, the
# separate process qtractor runs so that a plug-in crashing on load cannot
# take the host down. It loads the file through clap_entry, creates and
# initialises each plug-in of the factory, asks for its audio ports,
# parameters and state, destroys it and unloads the file, then prints one
# line per plug-in:
#   CLAP|name|audio in:out|MIDI in:out|parameters in:out|flags|file|index|0xHASH
# with the main ports' channels, the writable and the read-only parameters,
# and EXT when it found the state extension. The hash is of the address of
# the plug-in's id (it changes from run to run), so it is only checked to be
# there; the name and the index say which plug-in a line is.
# Usage: qtractor_scan_test.sh SCANNER CLAP_FILE [LIBRARY_TO_PRELOAD...]
# (a sanitizer build's plug-in needs the sanitizer runtimes preloaded).
set -euo pipefail
scanner=$1
clap=$2
shift 2
preload=$(IFS=:; echo "$*")

[ -x "$scanner" ] || { echo "FAIL: qtractor's plug-in scanner is not at $scanner (Debian's qtractor; scripts/install-deps.sh installs it)"; exit 1; }
[ -f "$clap" ] || { echo "FAIL: no plug-in file at $clap"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The scanner reads TYPE:FILE requests, one a line, until its input ends.
# Leaks are not looked for: the scanner itself is not instrumented.
status=0
printf 'CLAP:%s\n' "$clap" | env ${preload:+"LD_PRELOAD=$preload"} ASAN_OPTIONS=detect_leaks=0 \
  timeout 60 "$scanner" >"$scratch/out" 2>"$scratch/err" || status=$?

problems=()
if [ $status -eq 124 ]; then
  problems+=("the scanner did not finish within 60 s")
elif [ $status -gt 128 ]; then
  problems+=("the scanner died of signal $((status - 128)) ($(kill -l $((status - 128)) 2>/dev/null || echo '?'))")
elif [ $status -ne 0 ]; then
  problems+=("the scanner exited with status $status")
fi
# It complains on its error stream when a plug-in cannot be created or
# initialised, and the sanitizers report there.
[ -s "$scratch/err" ] && problems+=("the scanner wrote to its error stream")

expected="CLAP|Lookahead Limiter (mono)|1:1|0:0|9:1|EXT,RT|$clap|0
CLAP|Lookahead Limiter (stereo)|2:2|0:0|9:1|EXT,RT|$clap|1"
found=$(sed -E 's/\|0x[0-9a-f]+$//' "$scratch/out")
[ "$found" = "$expected" ] || problems+=("the scanner does not list the two plug-ins as expected")
hashes=$(grep -cE '\|0x[0-9a-f]+$' "$scratch/out" || true)
[ "$hashes" -eq 2 ] || problems+=("$hashes of the scanner's lines end in the plug-in's hash, not 2")

if [ ${#problems[@]} -gt 0 ]; then
  printf 'FAIL: %s\n' "${problems[@]}"
  echo "--- expected (less the hashes):"; echo "$expected"
  echo "--- the scanner's output:"; cat "$scratch/out"
  echo "--- its error stream:"; cat "$scratch/err"
  exit 1
fi
echo "ok: qtractor's scanner lists both plug-ins"
cat "$scratch/out"
