#!/usr/bin/env bash
# Instructions per sample of Process in each pin format, counted by
# callgrind on the native RelWithDebInfo build (repeatable where timings
# are not). Each format is rendered twice, a tiny and a long stretch; the
# difference of the two instruction totals over the difference of their
# sample counts leaves out loading, material and start-up. The same is done
# for the pass-through copy of the same buffers, and the ratio printed.
# "module alone" is callgrind's inclusive count of the module's Process
# entry over the same difference: the figure without the reference host's
# and the driver's part of each call, which weighs most at small buffers.
#
#   scripts/bench.sh [--keep DIR] [--seconds S] [--buffer N] [FORMAT...]
#
# --keep DIR keeps the long runs' callgrind files (for callgrind_annotate).
# --buffer N gives each call N samples (the host buffer; 512 unless given).
set -euo pipefail
cd "$(dirname "$0")/.."

keep=""
long_seconds=8.1  # two passes over the 4 s material, plus the tiny run
short_seconds=0.1
buffer=512
formats=()
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep="$2"; shift 2 ;;
    --seconds) long_seconds="$2"; shift 2 ;;
    --buffer) buffer="$2"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) formats+=("$1"); shift ;;
  esac
done
[ ${#formats[@]} -gt 0 ] || formats=(f64 f32 i32 i16 u8)

command -v valgrind >/dev/null || { echo "bench.sh: valgrind is not installed" >&2; exit 1; }
cmake --preset native >/dev/null
# The bench directory joins the build only where Google Benchmark is found.
cmake --build --preset native --target instructions_per_sample limiter_effect >/dev/null ||
  { echo "bench.sh: build failed (the bench targets need libbenchmark-dev)" >&2; exit 1; }

driver=build/native/bench/instructions_per_sample
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -z "$keep" ] || mkdir -p "$keep"

# Prints "instructions samples module" for one run: the total, the samples
# and the module's Process entry, inclusive (0 in copy mode).
count() {
  local format=$1 seconds=$2 mode=$3 out="$work/cg.$1.$2.$3"
  local samples
  samples=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$format" "$seconds" "$mode" "$buffer" 2>/dev/null)
  local total
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  [ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
  local module
  module=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
    awk '/PlugIn::Process\(/ && !/=>/ && !n { gsub(",", "", $1); print $1; n = 1 }')
  if [ -n "$keep" ] && [ "$seconds" = "$long_seconds" ]; then cp "$out" "$keep/callgrind.$format.$mode"; fi
  echo "$total $samples ${module:-0}"
}

# Instructions per sample between the tiny and the long run: the whole
# and the module alone.
per_sample() {
  local format=$1 mode=$2
  read -r i1 s1 m1 < <(count "$format" "$short_seconds" "$mode")
  read -r i2 s2 m2 < <(count "$format" "$long_seconds" "$mode")
  awk -v i1="$i1" -v i2="$i2" -v s1="$s1" -v s2="$s2" -v m1="$m1" -v m2="$m2" \
    'BEGIN { printf "%.2f %.2f\n", (i2 - i1) / (s2 - s1), (m2 - m1) / (s2 - s1) }'
}

echo "host buffer $buffer"
printf '%-6s %22s %14s %22s %10s\n' format "Process instr/sample" "module alone" "copy instr/sample" ratio
for format in "${formats[@]}"; do
  read -r p m < <(per_sample "$format" process)
  read -r c _ < <(per_sample "$format" copy)
  printf '%-6s %22s %14s %22s %10s\n' "$format" "$p" "$m" "$c" "$(awk -v p="$p" -v c="$c" 'BEGIN { printf "%.1f", p / c }')"
done
