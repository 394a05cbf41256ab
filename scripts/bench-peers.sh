#!/usr/bin/env bash
# The limiter against open peers on the same files and machine, and the
# engine's instructions per sample, written into docs/benchmarks.md.
#
#   scripts/bench-peers.sh [--quick] [--rounds N] [--baseline REV] [--keep DIR] [--output FILE]
#
# End to end: `limiter render` (full summary) against ffmpeg's alimiter and,
# through ffmpeg's lv2 filter, x42 dpl and LSP's limiter, on a stereo 16-bit
# WAV and a mono float WAV of program-like material (600 s, 48 kHz; 30 s
# with --quick), every tool set to the same job (a -6 dBFS threshold, 8 ms
# lookahead, 100 ms release, no level regulation; see tool_command). The tools run in turn, round after round (interleaved), on all
# processors and then on one (taskset -c 0); each round gives the ratio of
# our wall time to alimiter's, and the table shows the medians, with the
# CPU time's ratio and, since the render returns with its file on the disk
# and ffmpeg with its file in memory, the ratio of wall time plus the time
# the output then takes to reach the disk (sync OUTPUT). The render and
# alimiter run once more with the files on tmpfs (/dev/shm). `limiter
# render --loudness -18` runs in the same rounds, against the plain render.
# An 8-channel file shows how many processors the render keeps busy.
#
# The render's parts: instructions per channel-sample of each part of
# `limiter render` (10 s of each file, callgrind), at this commit and, with
# --baseline REV, at that commit too (built from `git archive` in the work
# folder), side by side.
#
# Engine: instructions per sample of Process through the built module, per
# pin format and host buffer (1, 32, 512, 8192), counted by callgrind as in
# scripts/bench.sh; and the true-peak meter's cost against libebur128's.
#
# --quick: short files, two rounds, f64 only and two buffers (a smoke run;
# it writes the report to a temporary file unless --output is given).
# The peers come from Debian's packages (ffmpeg, sox, valgrind, lilv-utils,
# x42-plugins, lsp-plugins-lv2), installed beforehand: a run installs
# nothing and stops, naming them, when one is missing.
# --keep DIR: keep the test files, outputs and raw timings in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

quick=0
baseline=""
rounds=""
keep=""
output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --rounds) rounds="$2"; shift 2 ;;
    --no-install) shift ;; # the default: a run never installs
    --baseline) baseline="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --output) output="$2"; shift 2 ;;
    -h|--help) sed -n '2,35p' "$0"; exit 0 ;;
    *) echo "bench-peers.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$quick" = 1 ]; then
  seconds=30; wide_seconds=10; : "${rounds:=2}"
  formats=(f64); buffers=(1 512)
else
  seconds=600; wide_seconds=120; : "${rounds:=7}"
  formats=(f64 f32 i32 i16 u8); buffers=(1 32 512 8192)
fi

threshold_db=-6
# The same threshold as a linear gain, for the peers that take one.
threshold_gain=$(awk -v d="$threshold_db" 'BEGIN { printf "%.6f", 10 ^ (d / 20) }')
x42=http://gareus.org/oss/lv2/dpl
lsp=http://lsp-plug.in/plugins/lv2
# ffmpeg's filter graph takes a colon in an option value escaped.
x42_escaped='http\\://gareus.org/oss/lv2/dpl'
lsp_escaped='http\\://lsp-plug.in/plugins/lv2'

# The peers, from Debian's packages.
need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v sox >/dev/null || need+=(sox)
command -v valgrind >/dev/null || need+=(valgrind)
command -v lv2ls >/dev/null || need+=(lilv-utils)
command -v taskset >/dev/null || need+=(util-linux)
# Listed once and searched in a string: grep -q quitting early would end a
# pipe from lv2ls with SIGPIPE, which pipefail reports as a missing plug-in.
installed_plugins=$(lv2ls 2>/dev/null || true)
grep -q "^$x42#stereo" <<<"$installed_plugins" || need+=(x42-plugins)
grep -q "^$lsp/limiter_stereo" <<<"$installed_plugins" || need+=(lsp-plugins-lv2)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench-peers.sh: missing ${need[*]}; install them first (apt-get install ${need[*]})" >&2
  exit 1
fi

cmake --preset native >/dev/null
cmake --build --preset native --target limiter instructions_per_sample limiter_effect >/dev/null ||
  { echo "bench-peers.sh: build failed (the bench targets need libbenchmark-dev)" >&2; exit 1; }
has_true_peak=0
cmake --build --preset native --target true_peak_cost >/dev/null 2>&1 && has_true_peak=1
limiter=$root/build/native/tools/limiter/limiter

if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fi
[ -n "$output" ] || { [ "$quick" = 1 ] && output=$work/benchmarks.md || output=$root/docs/benchmarks.md; }

# Program-like material: pink noise under a slow swell and a faster
# pulse, peaks at full scale, so the limiters work most of the time.
# Repeatable (-R): the same noise on every run, so that runs compare (the
# passes a render to a loudness takes depend on the material).
echo "making ${seconds} s test files" >&2
sox -R -n -r 48000 -b 16 -e signed-integer -c 2 "$work/stereo16.wav" synth "$seconds" pinknoise synth "$seconds" \
  sine amod 0.3 tremolo 2 70 norm -0.1
sox -R -n -r 48000 -b 32 -e floating-point -c 1 "$work/mono32f.wav" synth "$seconds" pinknoise tremolo 2.5 60 \
  synth "$seconds" sine amod 0.2 norm -0.1
sox -R -n -r 48000 -b 16 -e signed-integer -c 8 "$work/wide16.wav" synth "$wide_seconds" pinknoise tremolo 3 60 norm -0.1

# Runs one command that writes OUT, appending "name wall user+sys flush"
# to the timings. The disk is flushed first (untimed), so no run waits for
# the write-back of the file the one before it left in memory. Then the
# time OUT takes to reach the disk (`sync OUT`) is timed apart: the render
# returns with its file on the disk, ffmpeg with its file in memory, so
# the wall time alone leaves the peers' write-back out and charges ours.
timed() {
  local name=$1 out=$2; shift 2
  local t f
  sync
  t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -n1)
  f=$( { TIMEFORMAT='%R'; time sync "$out" >/dev/null 2>&1; } 2>&1 | tail -n1)
  echo "$name $t $f" | awk '{ printf "%s %s %.3f %s\n", $1, $2, $3 + $4, $5 }' >>"$work/timings"
}

# Every tool does the same job: the threshold, our lookahead and release
# (each peer's nearest where its range stops short), no level regulation
# or boost of its own. Our render holds a true-peak ceiling by default, so
# x42 dpl, which has one, gets it too; alimiter and LSP have none here.
lookahead_ms=8
release_ms=100
release_s=$(awk -v m="$release_ms" 'BEGIN { printf "%g", m / 1000 }')
lsp_release_ms=20 # the longest LSP's limiter takes
loudness_lufs=-18 # under the -6 dBFS ceiling a reachable target on this material
settings_alimiter="limit=$threshold_gain attack=$lookahead_ms release=$release_ms level=0"
settings_x42="threshold=$threshold_db release=$release_s truepeak=1"
settings_lsp="th=$threshold_gain lk=$lookahead_ms rt=$lsp_release_ms alr=0 boost=0"

# The command of each tool for a file, its output last; CODEC keeps the
# file's sample type. The output goes beside the input (on tmpfs too).
tool_command() {
  local tool=$1 input=$2 layout=$3 codec=$4 out
  out=$(dirname "$input")/out.$1.wav
  case "$tool" in
    limiter) echo "$limiter render --threshold $threshold_db --lookahead $lookahead_ms --release $release_ms $input $out" ;;
    loudness) echo "$limiter render --loudness $loudness_lufs --threshold $threshold_db --lookahead $lookahead_ms --release $release_ms $input $out" ;;
    alimiter) echo "ffmpeg -nostdin -v error -y -i $input -af alimiter=${settings_alimiter// /:} -c:a $codec $out" ;;
    x42) echo "ffmpeg -nostdin -v error -y -i $input -af lv2=p=$x42_escaped#$layout:c=${settings_x42// /|} -c:a $codec $out" ;;
    lsp) echo "ffmpeg -nostdin -v error -y -i $input -af lv2=p=$lsp_escaped/limiter_$layout:c=${settings_lsp// /|} -c:a $codec $out" ;;
  esac
}
# Each tool's settings, printed beside its figures in the report.
{
  echo "limiter --threshold $threshold_db --lookahead $lookahead_ms --release $release_ms (true-peak ceiling, its default)"
  echo "loudness --loudness $loudness_lufs --threshold $threshold_db --lookahead $lookahead_ms --release $release_ms"
  echo "alimiter $settings_alimiter"
  echo "x42 $settings_x42"
  echo "lsp $settings_lsp"
} >"$work/settings"

: >"$work/timings"
run_case() {
  local label=$1 input=$2 layout=$3 codec=$4; shift 4
  local tools=("$@") r tool cmd
  echo "timing $label: ${tools[*]}, $rounds rounds, all processors and one" >&2
  for pin in all one; do
    for tool in "${tools[@]}"; do  # warm-up, not counted
      read -r -a cmd <<<"$(tool_command "$tool" "$input" "$layout" "$codec")"
      if [ $pin = one ]; then taskset -c 0 "${cmd[@]}" >/dev/null 2>&1; else "${cmd[@]}" >/dev/null 2>&1; fi
    done
    for ((r = 1; r <= rounds; r++)); do
      for tool in "${tools[@]}"; do
        read -r -a cmd <<<"$(tool_command "$tool" "$input" "$layout" "$codec")"
        if [ $pin = one ]; then timed "$label/$pin/$tool/$r" "${cmd[-1]}" taskset -c 0 "${cmd[@]}"
        else timed "$label/$pin/$tool/$r" "${cmd[-1]}" "${cmd[@]}"; fi
      done
    done
  done
}
run_case stereo16 "$work/stereo16.wav" stereo pcm_s16le limiter alimiter x42 lsp loudness
run_case mono32f "$work/mono32f.wav" mono pcm_f32le limiter alimiter x42 lsp loudness
# The render against alimiter once more with both files in memory (tmpfs),
# where no flush waits on the disk.
if [ -d /dev/shm ] && memory=$(mktemp -d -p /dev/shm 2>/dev/null); then
  trap 'rm -rf "$memory"; [ -n "$keep" ] || rm -rf "$work"' EXIT
  cp "$work/stereo16.wav" "$work/mono32f.wav" "$memory/"
  run_case stereo16-tmpfs "$memory/stereo16.wav" stereo pcm_s16le limiter alimiter
  run_case mono32f-tmpfs "$memory/mono32f.wav" mono pcm_f32le limiter alimiter
  rm -rf "$memory"
else
  echo "bench-peers.sh: no tmpfs at /dev/shm; the rows in memory are left out" >&2
fi

# The 8-channel file on 1, 2, 4 and all processors.
last=$(($(nproc) - 1))
echo "timing wide16 on 1, 2, 4 and $((last + 1)) processors" >&2
for ((r = 1; r <= rounds; r++)); do
  for cpus in 0 0-1 0-3 "0-$last"; do
    timed "wide16/$cpus/limiter/$r" "$work/out.wide.wav" taskset -c "$cpus" "$limiter" render --threshold $threshold_db \
      "$work/wide16.wav" "$work/out.wide.wav"
  done
done

# Instructions per sample between a tiny and a long run (see scripts/bench.sh).
driver=$root/build/native/bench/instructions_per_sample
count() {
  local out=$work/cg.out samples total
  samples=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>/dev/null | tail -n1 | cut -d' ' -f1)
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  [ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
  echo "$total $samples"
}
per_sample() {  # per_sample COMMAND... SECONDS-LAST-ARGUMENT-SLOT: $1 short, $2 long, rest the command with @S@
  local short=$1 long=$2; shift 2
  local a=("${@//@S@/$short}") b=("${@//@S@/$long}") i1 s1 i2 s2
  read -r i1 s1 < <(count "${a[@]}")
  read -r i2 s2 < <(count "${b[@]}")
  awk -v i1="$i1" -v i2="$i2" -v s1="$s1" -v s2="$s2" 'BEGIN { printf "%.2f", (i2 - i1) / (s2 - s1) }'
}
# The module's own part of a run: its Process entry, inclusive. At small
# buffers the whole also holds the reference host's and the driver's part
# of each call, which no host of the module would pay the same.
module_count() {
  local out=$work/cg.module.out samples module
  samples=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>/dev/null | tail -n1 | cut -d' ' -f1)
  module=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
    awk '/PlugIn::Process\(/ && !/=>/ && !n { gsub(",", "", $1); print $1; n = 1 }')
  [ -n "$module" ] || { echo "no PlugIn::Process in the module's callgrind profile" >&2; exit 1; }
  echo "$module $samples"
}
engine_per_sample() {  # engine_per_sample FORMAT BUFFER: "whole module-alone"
  local a=("$driver" "$1" 0.1 process "$2") b=("$driver" "$1" 8.1 process "$2") i1 s1 i2 s2 m1 m2
  read -r i1 s1 < <(count "${a[@]}")
  read -r i2 s2 < <(count "${b[@]}")
  read -r m1 _ < <(module_count "${a[@]}")
  read -r m2 _ < <(module_count "${b[@]}")
  awk -v i1="$i1" -v i2="$i2" -v m1="$m1" -v m2="$m2" -v s1="$s1" -v s2="$s2" \
    'BEGIN { printf "%.2f %.2f", (i2 - i1) / (s2 - s1), (m2 - m1) / (s2 - s1) }'
}
echo "counting engine instructions: ${formats[*]} at buffers ${buffers[*]}" >&2
: >"$work/instructions"
for format in "${formats[@]}"; do
  for buffer in "${buffers[@]}"; do
    echo "$format $buffer $(engine_per_sample "$format" "$buffer")" >>"$work/instructions"
  done
done
# The plug-ins' run() and process(): per call on one-sample buffers (what
# a call costs beyond its sample) and per sample on 512-sample ones. On
# one-sample buffers, also the drivers' own part of it: callgrind's self
# count of their main (the loop that copies the input in and calls).
main_self() { callgrind_annotate --auto=no --threshold=100 "$1" | awk '/:main( |$)/ { gsub(",", "", $1); s += $1 } END { print s + 0 }'; }
host_loop() {  # host_loop SHORT LONG COMMAND... with @S@ for the calls
  local short=$1 long=$2; shift 2
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.loop.a" "${@//@S@/$short}" >/dev/null 2>&1
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.loop.b" "${@//@S@/$long}" >/dev/null 2>&1
  awk -v a="$(main_self "$work/cg.loop.a")" -v b="$(main_self "$work/cg.loop.b")" -v n=$((long - short)) \
    'BEGIN { printf "%.2f", (b - a) / n }'
}
: >"$work/calls"
if cmake --build --preset native --target lv2_call_cost limiter_lv2 clap_call_cost limiter_clap >/dev/null 2>&1; then
  echo "counting the plug-ins' instructions per call" >&2
  export LV2_PATH="$root/build/native/lv2-bundles${LV2_PATH:+:$LV2_PATH}"
  clap_file=$root/build/native/clap/lookahead-limiter.clap
  for layout in mono stereo; do
    for frames in 1 512; do
      if [ "$frames" = 1 ]; then short=1000 long=21000; else short=10 long=210; fi
      lv2=$(per_sample $short $long "$root/build/native/bench/lv2_call_cost" "urn:lookahead-limiter:$layout" @S@ $frames)
      clap=$(per_sample $short $long "$root/build/native/bench/clap_call_cost" "$clap_file" \
        "org.lookahead-limiter.$layout" @S@ $frames)
      lv2_loop="" clap_loop=""
      if [ "$frames" = 1 ]; then
        lv2_loop=$(host_loop $short $long "$root/build/native/bench/lv2_call_cost" "urn:lookahead-limiter:$layout" @S@ 1)
        clap_loop=$(host_loop $short $long "$root/build/native/bench/clap_call_cost" "$clap_file" \
          "org.lookahead-limiter.$layout" @S@ 1)
      fi
      echo "LV2 $layout $frames $lv2 $lv2_loop" >>"$work/calls"
      echo "CLAP $layout $frames $clap $clap_loop" >>"$work/calls"
    done
  done
fi
: >"$work/truepeak"
if [ "$has_true_peak" = 1 ]; then
  echo "counting the true-peak meters" >&2
  tp=$root/build/native/bench/true_peak_cost
  for meter in ours libebur128 none; do
    echo "$meter $(per_sample 0.1 8 "$tp" "$meter" @S@ 2 48000)" >>"$work/truepeak"
  done
fi

# The render's parts, per channel-sample: callgrind's inclusive count of
# each part's function over 10 s of each file (one processor, so every lane
# runs on the render's thread), at this commit and at --baseline.
: >"$work/parts"
sox "$work/stereo16.wav" "$work/stereo16.short.wav" trim 0 10
sox "$work/mono32f.wav" "$work/mono32f.short.wav" trim 0 10
parts() {
  local rev=$1 tool=$2 label out
  for label in stereo16 mono32f; do
    out=$work/cg.render.$rev.$label
    taskset -c 0 valgrind --tool=callgrind --callgrind-out-file="$out" "$tool" render --threshold $threshold_db \
      --lookahead $lookahead_ms --release $release_ms "$work/$label.short.wav" "$work/out.parts.wav" >/dev/null 2>&1
    callgrind_annotate --inclusive=yes --auto=no "$out" >"$work/parts.$rev.$label.txt" 2>/dev/null
    echo "$rev $label $(soxi -s "$work/$label.short.wav") $(soxi -c "$work/$label.short.wav") $work/parts.$rev.$label.txt" \
      >>"$work/parts"
  done
}
echo "counting the render's parts" >&2
parts "$(git rev-parse --short HEAD)" "$limiter"
if [ -n "$baseline" ]; then
  echo "building $baseline for the parts before" >&2
  mkdir -p "$work/baseline"
  git archive "$baseline" | tar -x -C "$work/baseline"
  (cd "$work/baseline" && cmake --preset native >/dev/null && cmake --build --preset native -j6 --target limiter >/dev/null) ||
    { echo "bench-peers.sh: the build of $baseline failed" >&2; exit 1; }
  parts "$(git rev-parse --short "$baseline")" "$work/baseline/build/native/tools/limiter/limiter"
fi
# The core with and without its true-peak detector (stereo, defaults).
if [ "$has_true_peak" = 1 ]; then
  for meter in limiter limiter-true-peak; do
    echo "$meter $(per_sample 0.1 8 "$tp" "$meter" @S@ 2 48000)" >>"$work/truepeak"
  done
fi

machine="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(nproc) processors, \
g++ $(g++ -dumpfullversion), \
$(ffmpeg -version | head -n1 | cut -d' ' -f1-3), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start of the report"
python3 "$root/scripts/bench_peers_report.py" --timings "$work/timings" --instructions "$work/instructions" \
  --truepeak "$work/truepeak" --settings "$work/settings" --calls "$work/calls" --parts "$work/parts" --commit "$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . || echo " with uncommitted changes")" --output "$output" --seconds "$seconds" --wide-seconds "$wide_seconds" \
  --rounds "$rounds" --threshold "$threshold_db" --machine "$machine" --date "$(date -u +%Y-%m-%d)" \
  $([ "$quick" = 1 ] && echo --quick)
echo "wrote $output" >&2
