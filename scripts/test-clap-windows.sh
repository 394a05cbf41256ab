#!/usr/bin/env bash
# The Windows x64 CLAP plug-in: cross-built with MinGW-w64 (the windows-x64
# preset builds the whole tree, of which only the CLAP tests run), its export and
# import tables checked (clap_entry only; system DLLs only, the runtime is
# linked in), the host's tests run on it under 64-bit Wine, headless, in a
# throwaway prefix, and its renders compared byte for byte with the Linux
# build's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The Linux build renders the reference.
[ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
cmake --build --preset native --target limiter_clap clap_render

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64
clap=build/windows-x64/clap/lookahead-limiter.clap
echo "built $clap"

tables=$(x86_64-w64-mingw32-objdump -p "$clap")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" | awk '/^[[:space:]]*\[ *[0-9]+\]/ { print $NF }')
[ "$exports" = "clap_entry" ] || { echo "FAIL: $clap exports more or less than clap_entry:"; echo "$exports"; exit 1; }
# What every Windows has; anything else would have to be shipped beside it.
system_dlls='^(KERNEL32|msvcrt|USER32|ADVAPI32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(awk '/DLL Name:/ { print $3 }' <<<"$tables")
bad=$(grep -viE "$system_dlls" <<<"$imports" || true)
[ -z "$bad" ] || { echo "FAIL: $clap needs DLLs that are not the system's:"; echo "$bad"; exit 1; }
echo "ok: exports clap_entry only, imports $(tr '\n' ' ' <<<"$imports")"
# AVX only in the AVX2 forms, which spill with unaligned moves (the Windows
# stack is not 32-byte aligned).
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$clap" -DWINDOWS=ON -P tests/abi/check_instruction_floor.cmake

WINEPREFIX="$(mktemp -d)"
renders="$(mktemp -d)"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$renders"
}
trap cleanup EXIT
# A persistent server and one first start set the prefix up once.
wineserver -p
wine cmd /c exit >/dev/null 2>&1

# The host's tests (the preset runs those only), each program under Wine.
ctest --preset windows-x64

mkdir -p "$renders/linux" "$renders/windows"
build/native/clap_plugin/tests/clap_render build/native/clap/lookahead-limiter.clap "$renders/linux"
# Wine finds the Linux file system on drive Z; it ends console lines with CR LF.
wine build/windows-x64/clap_plugin/tests/clap_render.exe "Z:$PWD/$clap" "Z:$renders/windows" | tr -d "\r"
count=0
for linux in "$renders"/linux/*.f32; do
  windows="$renders/windows/$(basename "$linux")"
  cmp "$linux" "$windows" || { echo "FAIL: $(basename "$linux"): the Windows build renders other samples"; exit 1; }
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "FAIL: no renders to compare"; exit 1; }
echo "ok: $count renders of the Windows build equal the Linux build's, byte for byte"
