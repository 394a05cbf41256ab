#!/usr/bin/env bash
# The 32-bit Linux build: every test with the DLL's calling conventions and
# 32-bit record layouts, the reference host's conformance scenario, and the
# audio compared bit for bit with the native build's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The native build renders the reference audio.
[ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
cmake --build --preset native --target limiter_effect render_checksum

cmake --preset linux-x86 >/dev/null
cmake --build --preset linux-x86
ctest --preset linux-x86
