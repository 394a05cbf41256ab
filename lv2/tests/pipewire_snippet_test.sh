#!/usr/bin/env bash
# The README's PipeWire snippet, taken from the README itself, loaded by a
# private PipeWire daemon (its own runtime and config folders, no session
# manager): the filter-chain finds the stereo plug-in on LV2_PATH, reads
# its ports and creates the "Limiter" sink with the snippet's control
# values. Audio does not flow without a session manager; jalv and ffmpeg
# cover streaming.
# Usage: pipewire_snippet_test.sh README LV2_PATH. Fails when a program is
# missing; exits 77 (skipped) only when PipeWire does not start here.
set -uo pipefail
readme=$1
lv2_path=$(realpath "$2")
skip=77
for program in pipewire pw-cli; do
  command -v "$program" >/dev/null || { echo "FAIL: $program not found (Debian's pipewire and pipewire-bin, installed by scripts/install-deps.sh)"; exit 1; }
done

scratch=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config" LV2_PATH="$lv2_path:/usr/lib/lv2"
mkdir -m 700 "$XDG_RUNTIME_DIR"
conf_dir="$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
mkdir -p "$conf_dir"
# The fenced block under the README's PipeWire item, unindented.
sed -n '/^- \*\*PipeWire\*\*/,/^### /p' "$readme" | awk '/^  ```/ { inside = !inside; next } inside' |
  sed 's/^  //' >"$conf_dir/limiter.conf"
grep -q "urn:lookahead-limiter:stereo" "$conf_dir/limiter.conf" ||
  { echo "FAIL: no PipeWire snippet naming the stereo plug-in found in $readme"; exit 1; }

pipewire >"$scratch/pipewire.log" 2>&1 &
pid=$!
nodes=""
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  nodes=$(timeout 5 pw-cli ls Node 2>/dev/null)
  grep -q effect_input.limiter <<<"$nodes" && break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null && ! grep -q "module-filter-chain" "$scratch/pipewire.log"; then
  echo "skipped: PipeWire did not start here:"; cat "$scratch/pipewire.log"
  exit $skip
fi
if ! grep -q '"effect_input.limiter"' <<<"$nodes"; then
  echo "FAIL: the snippet's filter-chain did not load:"; cat "$scratch/pipewire.log"; exit 1
fi
id=$(timeout 5 pw-cli ls Node | awk '/^\tid / { id = $2 } /node.name = "effect_input.limiter"/ { sub(",", "", id); print id }')
props=$(timeout 5 pw-cli enum-params "$id" Props)
# Every control the snippet sets, as PipeWire reports it on the sink.
controls=$(grep -o 'control = {[^}]*}' "$conf_dir/limiter.conf" | grep -o '"[a-z_]*" = [-0-9.]*' | tr -d '"')
[ -n "$controls" ] || { echo "FAIL: the snippet sets no controls"; exit 1; }
while read -r symbol _ value; do
  expected=$(printf 'Float %f' "$value")
  grep -A1 "String \"limiter:$symbol\"" <<<"$props" | grep -q "$expected" ||
    { echo "FAIL: limiter:$symbol is not $value on the sink:"; echo "$props"; exit 1; }
done <<<"$controls"
echo "ok: the README's filter-chain loads the stereo plug-in as the \"Limiter\" sink"
