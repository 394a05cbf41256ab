#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, the fuzz preset)
# and, for each target in turn, replays its seed corpus and regression
# cases, then fuzzes it for a bounded time.
#   FUZZ_SECONDS  length of each target's fuzz run (default 40)
#   FUZZ_JOBS     parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
seconds="${FUZZ_SECONDS:-40}"

cmake --preset fuzz >/dev/null
# The targets the configure declared, one name a line.
mapfile -t targets <"$build/fuzz/targets"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-ci.sh: no fuzz targets configured" >&2; exit 1; }
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  corpus="fuzz/corpus/$target"
  # Every seed and every input that once found a fault must pass; a
  # target without regression cases has no folder for them.
  inputs=("$corpus")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  "$binary" -runs=0 "${inputs[@]}"

  # New inputs go to a scratch directory: the committed corpus stays small.
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" "$corpus"
  echo "fuzz run of $target for ${seconds}s passed"
done
