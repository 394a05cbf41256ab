#!/usr/bin/env bash
# Our LV2 plug-in's run() against LSP's limiter (Debian lsp-plugins-lv2),
# per sample, side by side in one process on one core: mono, 48 kHz, the
# instruction counts' program material, host block 512 unless given,
# both set to the same job (bench/lv2_side_by_side.cpp prints the settings).
#
#   scripts/bench-lv2-side-by-side.sh [ROUNDS] [BLOCK]
#
# LSP's plug-ins and lilv-utils are installed beforehand: a run installs
# nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --no-install ]; then shift; fi # the default now: a run never installs
lsp=http://lsp-plug.in/plugins/lv2/limiter_mono
# Listed whole first: grep -q ends the pipe early, which pipefail counts.
plugins=$(lv2ls 2>/dev/null || true)
if ! grep -qx "$lsp" <<<"$plugins"; then
  echo "bench-lv2-side-by-side.sh: LSP's plug-ins are not installed (apt-get install lsp-plugins-lv2 lilv-utils)" >&2
  exit 1
fi

cmake --preset native >/dev/null
cmake --build --preset native --target lv2_side_by_side limiter_lv2 >/dev/null ||
  { echo "bench-lv2-side-by-side.sh: build failed (needs liblilv-dev)" >&2; exit 1; }
LV2_PATH="$PWD/build/native/lv2-bundles:${LV2_PATH:-/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2:/usr/local/lib/lv2}" \
  taskset -c 0 build/native/bench/lv2_side_by_side urn:lookahead-limiter:mono "$lsp" "${1:-15}" "${2:-512}"
