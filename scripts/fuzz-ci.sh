#!/usr/bin/env bash
# Builds the libFuzzer target with clang (ASan + UBSan), replays the seed
# corpus and the regression cases, then fuzzes for a bounded time.
#   FUZZ_SECONDS  length of the fuzz run (default 75)
#   FUZZ_JOBS     parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
seconds="${FUZZ_SECONDS:-75}"

cmake --preset fuzz >/dev/null
cmake --build "$build" --target limiter_fuzz -j "${FUZZ_JOBS:-2}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Every seed and every input that once found a fault must pass.
"$build/fuzz/limiter_fuzz" -runs=0 fuzz/corpus fuzz/regressions

# New inputs go to a scratch directory: the committed corpus stays small.
work="$build/corpus"
mkdir -p "$work" "$build/artifacts"
"$build/fuzz/limiter_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$work" fuzz/corpus
echo "fuzz run of ${seconds}s passed"
