#!/usr/bin/env bash
# Instructions per sample of the true-peak meter against libebur128's true
# peak (EBUR128_MODE_TRUE_PEAK alone), and of the limiter core with and
# without its true-peak detector, counted by callgrind on the native build:
# each runs a tiny and a long stretch of stereo program material, and the
# difference of the instruction totals over the difference of the sample
# counts leaves out start-up and the material.
#
#   scripts/bench-true-peak.sh [RATE...]     (default 44100 48000 96000)
set -euo pipefail
cd "$(dirname "$0")/.."

rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(44100 48000 96000)
long_seconds=8
short_seconds=0.1

command -v valgrind >/dev/null || { echo "bench-true-peak.sh: valgrind is not installed" >&2; exit 1; }
cmake --preset native >/dev/null
cmake --build --preset native --target true_peak_cost >/dev/null ||
  { echo "bench-true-peak.sh: build failed (the bench targets need libbenchmark-dev)" >&2; exit 1; }

driver=build/native/bench/true_peak_cost
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "instructions samples" for one run.
count() {
  local meter=$1 seconds=$2 rate=$3 out="$work/cg.$1.$2.$3"
  local samples
  samples=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$meter" "$seconds" 2 "$rate" 2>/dev/null |
    cut -d' ' -f1)
  local total
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  [ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
  echo "$total $samples"
}

per_sample() {
  local meter=$1 rate=$2
  read -r i1 s1 < <(count "$meter" "$short_seconds" "$rate")
  read -r i2 s2 < <(count "$meter" "$long_seconds" "$rate")
  awk -v i1="$i1" -v i2="$i2" -v s1="$s1" -v s2="$s2" 'BEGIN { printf "%.2f", (i2 - i1) / (s2 - s1) }'
}

printf '%-7s %20s %20s %20s %8s\n' rate "ours instr/sample" "libebur128" "loop alone" ratio
for rate in "${rates[@]}"; do
  o=$(per_sample ours "$rate")
  r=$(per_sample libebur128 "$rate")
  n=$(per_sample none "$rate")
  printf '%-7s %20s %20s %20s %8s\n' "$rate" "$o" "$r" "$n" "$(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.3f", o / r }')"
done
echo
printf '%-7s %20s %20s %8s\n' rate "limiter instr/sample" "with true peak" ratio
for rate in "${rates[@]}"; do
  p=$(per_sample limiter "$rate")
  t=$(per_sample limiter-true-peak "$rate")
  printf '%-7s %20s %20s %8s\n' "$rate" "$p" "$t" "$(awk -v p="$p" -v t="$t" 'BEGIN { printf "%.2f", t / p }')"
done
