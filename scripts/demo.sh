#!/usr/bin/env bash
# From a fresh clone to a limited demo: installs the Debian packages, builds
# the module and the `limiter` tool (native preset) and runs `limiter demo`,
# which leaves input.wav, output.wav and plot.png in limiter-demo/ (or the
# folder given as the first argument) under the current directory.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
(
  cd "$root"
  cmake --preset native >/dev/null
  cmake --build build/native --target limiter limiter_effect -j "$(nproc)" >/dev/null
)
exec "$root/build/native/tools/limiter/limiter" demo "${1:-limiter-demo}"
