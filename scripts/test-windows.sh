#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-built with MinGW, its export and import
# tables checked, and the reference host's conformance scenario, the tests
# and the bit-exact render comparison run under Wine, headless, in a
# throwaway prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The native build renders the reference audio.
[ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
cmake --build --preset native --target limiter_effect render_checksum

cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
echo "built build/windows-x86/effect/limiter-effect.dll"

WINEPREFIX="$(mktemp -d)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# A persistent server and one first start set the prefix up once; without
# them every test program would wait for Wine's background processes.
wineserver -p
wine cmd /c exit >/dev/null 2>&1

# The conformance scenario, with its own report and closing line.
# Wine ends console lines with CR LF; the closing line is read as plain text.
wine build/windows-x86/winhost/win_host.exe build/windows-x86/effect/limiter-effect.dll | tr -d "\r"
ctest --preset windows-x86 -E '^win_host_conformance$'
