#!/usr/bin/env bash
# Instructions of Limiter.process on a 64-frame stereo float32 block (out=
# given), counted by callgrind, against the core's own instructions for 64
# frames (the same method on 65536-frame blocks). Each figure is the
# difference of two runs that differ only in their number of calls, so the
# interpreter's start and NumPy's import drop out.
#
#   PYTHONPATH=build/native/python bash python/bench/call_instructions.sh
set -euo pipefail
command -v valgrind >/dev/null || { echo "call_instructions.sh: valgrind is not installed" >&2; exit 1; }
script=$(mktemp --suffix=.py)
trap 'rm -f "$script"' EXIT
cat > "$script" <<'PY'
import sys
import numpy as np
import lookahead_limiter as ll
calls, frames = int(sys.argv[1]), int(sys.argv[2])
limiter = ll.Limiter(48000, 2)
block = np.full((frames, 2), 0.1, np.float32)
out = np.empty_like(block)
for _ in range(calls):
    limiter.process(block, out)
PY
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null /usr/bin/python3 "$script" "$1" "$2" 2>&1 |
    grep -o 'refs: *[0-9,]*' | tr -d ', ' | cut -d: -f2
}
small=$(( ($(count 11000 64) - $(count 1000 64)) / 10000 ))
core=$(( ($(count 110 65536) - $(count 10 65536)) / 100 * 64 / 65536 ))
echo "process(64 frames, out=): $small instructions a call; the core's own for 64 frames: $core; the call: $((small - core))"
