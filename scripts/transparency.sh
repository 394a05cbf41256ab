#!/usr/bin/env bash
# Our two gain laws beside open limiters, on the same inputs at the same
# ceiling (-1 dBFS) and release (100 ms): THD+N of sines 6 dB over, the drum
# test, program material, then the moving material (swells, decaying low
# notes, the SMPTE twin tone, fast hits at every alignment to the block, a
# bass under louder high material, a mix at several drives; one table
# each, every limiter aligned by cross-correlation, each case the worst of
# several phases and starts), and what a partner channel does to our laws'
# output. Prints the tables, writes them into
# docs/transparency.md and plots the drum test's gain curves into
# docs/transparency-drum.png.
#
#   scripts/transparency.sh [WORKDIR]     (default build/transparency)
#
# The peers come from Debian and run through ffmpeg: alimiter, x42 dpl and
# LSP limiter as LV2 plug-ins, the swh fast lookahead limiter as LADSPA.
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-build/transparency}"

packages=(ffmpeg x42-plugins lsp-plugins-lv2 swh-plugins)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "installing ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y "${missing[@]}" >/dev/null
fi

cmake --preset native >/dev/null
cmake --build build/native -j6 --target transparency >/dev/null
tool=build/native/tools/transparency/transparency

rm -rf "$work"
"$tool" fixtures "$work"
"$tool" ours "$work"

# The peers set to the same job as ours: a ceiling of -1 dBFS = 0.891251
# linear, a release of 100 ms, and where a peer's lookahead can be set, our
# 8 ms (alimiter's attack is its lookahead; x42 dpl's and swh's are fixed).
# LSP's release stops at 20 ms, its longest; its automatic level regulation
# stays on, as by default (without it, LSP's gain moves within each cycle
# even at 1 kHz: THD+N about -20 dB). The stages that raise the output to
# full scale (alimiter's level, LSP's boost) are off, dpl's input gain is 0
# dB and its true-peak detection off, like ours, so each limits sample peaks
# to the ceiling and no more. The swh limiter is stereo: it gets the signal
# on both inputs, at full level, and gives the left. Each peer's settings,
# in words, go into its column of the tables.
ceiling=0.891251
lookahead_ms=8
declare -A filters=(
  [alimiter]="alimiter=limit=${ceiling}:attack=${lookahead_ms}:release=100:level=0"
  [x42-dpl]="lv2=p=http\\\\://gareus.org/oss/lv2/dpl#mono:c=threshold=-1|release=0.1|gain=0|truepeak=0"
  [lsp]="lv2=p=http\\\\://lsp-plug.in/plugins/lv2/limiter_mono:c=th=${ceiling}|lk=${lookahead_ms}|rt=20|boost=0"
  [swh]="pan=stereo|c0=c0|c1=c0,ladspa=f=fast_lookahead_limiter_1913:p=fastLookaheadLimiter:c=c0=0|c1=-1|c2=0.1,pan=mono|c0=c0"
)
declare -A settings=(
  [alimiter]="limit 0.891 (-1 dBFS), attack (lookahead) ${lookahead_ms} ms, release 100 ms, level off"
  [x42-dpl]="threshold -1 dBFS, release 100 ms, gain 0 dB, true peak off, lookahead fixed"
  [lsp]="threshold 0.891 (-1 dBFS), lookahead ${lookahead_ms} ms, release 20 ms (its longest), boost off, level regulation on"
  [swh]="limit -1 dB, release 100 ms, input gain 0 dB, lookahead fixed, the signal on both inputs"
)
peers=(alimiter x42-dpl lsp swh)
jobs="${TRANSPARENCY_JOBS:-4}"
for peer in "${peers[@]}"; do
  mkdir -p "$work/$peer"
  echo "${settings[$peer]}" >"$work/$peer/settings.txt"
  # One ffmpeg per file, a few at a time: the moving-material tests have
  # some hundred short files.
  printf '%s\0' "$work"/input/*.wav |
    xargs -0 -P "$jobs" -I{} sh -c 'ffmpeg -hide_banner -loglevel error -y -i "$1" -af "$2" -c:a pcm_f32le "$3/$(basename "$1")"' \
      _ {} "${filters[$peer]}" "$work/$peer"
done

table="$work/table.md"
"$tool" report "$work" docs/transparency-drum.png classic transparent "${peers[@]}" >"$table"
cat "$table"

# Instructions per sample of each law under callgrind: a tiny and a long
# run, so that start-up and the material's synthesis cancel out.
instructions() { # law seconds -> "total samples"
  local out="$work/callgrind.$1.$2" samples total
  samples=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$tool" cost "$1" "$2" 2>/dev/null)
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  [ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
  echo "$total $samples"
}
per_sample() { # law
  read -r t0 s0 < <(instructions "$1" 0.1)
  read -r t1 s1 < <(instructions "$1" 4.1)
  awk -v t0="$t0" -v s0="$s0" -v t1="$t1" -v s1="$s1" 'BEGIN { printf "%.2f", (t1 - t0) / (s1 - s0) }'
}
if command -v valgrind >/dev/null; then
  classic_ips=$(per_sample classic)
  transparent_ips=$(per_sample transparent)
  cost="Instructions per sample (callgrind, program material): classic $classic_ips, transparent $transparent_ips, ratio $(awk -v a="$transparent_ips" -v b="$classic_ips" 'BEGIN { printf "%.3f", a / b }')."
  echo
  echo "$cost"
  printf '\n%s\n' "$cost" >>"$table"
fi

# The table between its markers in docs/transparency.md.
doc=docs/transparency.md
if grep -q '<!-- table -->' "$doc" 2>/dev/null; then
  awk -v table="$table" '
    /<!-- table -->/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
    /<!-- end of table -->/ { skip = 0 }
    !skip' "$doc" >"$doc.new"
  mv "$doc.new" "$doc"
fi
