#!/usr/bin/env bash
# The Windows archive, build/windows-archive/lookahead-limiter-VERSION-windows.zip:
# the 32-bit effect module that scripts/test-windows.sh built and tested,
# the CLAP plug-in for Windows x64 that scripts/test-clap-windows.sh built and
# tested (where the windows-x64 preset exists), the licence and
# a README. Checked after packing: each file in the archive has the bytes of
# the file the Windows tests ran, none was rebuilt after those tests, and
# each DLL imports only system DLLs, so it needs nothing beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

version=$(head -n1 VERSION)
name=lookahead-limiter-$version-windows
out=build/windows-archive
module=build/windows-x86/effect/limiter-effect.dll
clap=build/windows-x64/clap/lookahead-limiter.clap

fail() { echo "package-windows: $*" >&2; exit 1; }
# A file the Windows tests of its build ran: CTest's log of them is newer.
tested() {
  local file=$1 log
  log=$(dirname "$(dirname "$file")")/Testing/Temporary/LastTest.log
  [ -f "$file" ] || fail "$file is missing: run its Windows tests first (scripts/test-windows.sh)"
  [ -f "$log" ] && [ ! "$file" -nt "$log" ] || fail "$file is newer than its tests' run ($log): run them again"
}
# System DLLs only: Windows' own and the C runtime every Windows has.
imports_system_only() {
  local file=$1 objdump=$2 names
  names=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$names" ] || fail "$file: no import table read"
  local bad
  bad=$(grep -viE '^(kernel32|user32|advapi32|msvcrt|ucrtbase|ntdll|ws2_32|shell32|ole32)\.dll$|^api-ms-win-' <<<"$names" || true)
  [ -z "$bad" ] || fail "$file imports DLLs that are not Windows' own:" $bad
  echo "$file imports only:" $names
}

tested "$module"
files=("$module")
have_clap=0
if [ -f "$clap" ]; then
  tested "$clap"
  files+=("$clap")
  have_clap=1
elif grep -q '"name": "windows-x64"' CMakePresets.json; then
  fail "$clap is missing: run scripts/test-clap-windows.sh first"
else
  echo "no windows-x64 preset, so no CLAP plug-in for Windows: the archive holds the 32-bit module only"
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/x86"
cp -p "$module" "$dir/x86/"
[ $have_clap = 0 ] || { mkdir -p "$dir/x64"; cp -p "$clap" "$dir/x64/"; }
# Windows' editors want CR LF.
sed 's/$/\r/' LICENSE >"$dir/LICENSE.txt"
{
  cat <<TEXT
Lookahead Limiter $version for Windows

A lookahead peak limiter. What is in this archive and where it goes:

x86/limiter-effect.dll
    The effect module for the host that loads 32-bit effect DLLs. Copy it
    into the folder the host loads its effect modules from, and restart
    the host. It needs no other file: it uses only Windows' own DLLs.
TEXT
  if [ $have_clap = 1 ]; then
    cat <<'TEXT'

x64/lookahead-limiter.clap
    The CLAP plug-ins (mono, and stereo with one gain for both channels)
    for 64-bit CLAP hosts. Copy it into C:\Program Files\Common Files\CLAP
    (all users) or %LOCALAPPDATA%\Programs\Common\CLAP (you alone), then
    let the host scan for plug-ins again.
TEXT
  fi
  cat <<'TEXT'

LICENSE.txt
    The MIT licence.

Latency: the limiter delays the audio by its lookahead plus one block,
(lookahead frames + 1) x block length: 480 samples at 48 kHz (10 ms) with
the default 8 ms lookahead and 2 ms blocks. The effect module does not
tell its host of this delay: to line a limited track up with the others,
move it earlier by the latency.

How to check it loaded: the host lists an effect named "Limiter" among its
effects; insert it on a loud track: with the default threshold of -1 dB
the peaks stay at -1 dBFS, and the audio comes later by the latency above.
TEXT
  if [ $have_clap = 1 ]; then
    cat <<'TEXT'
A CLAP host lists "Lookahead Limiter (mono)" and "Lookahead Limiter
(stereo)" after its scan; the CLAP plug-ins report their latency, so a
host that compensates for latency lines their output up itself.
TEXT
  fi
} | sed 's/$/\r/' >"$dir/README.txt"

mkdir -p "$out"
archive=$out/$name.zip
rm -f "$archive"
(cd "$stage" && zip -qrX - "$name") >"$archive"

# The archive as a user unpacks it.
check=$stage/check
mkdir "$check"
unzip -q "$archive" -d "$check"
cmp "$check/$name/x86/limiter-effect.dll" "$module" || fail "the archive's module is not the tested one"
imports_system_only "$check/$name/x86/limiter-effect.dll" i686-w64-mingw32-objdump
if [ $have_clap = 1 ]; then
  cmp "$check/$name/x64/lookahead-limiter.clap" "$clap" || fail "the archive's CLAP plug-in is not the tested one"
  imports_system_only "$check/$name/x64/lookahead-limiter.clap" x86_64-w64-mingw32-objdump
fi
echo "built $archive:"
unzip -l "$archive" | sed -n '4,/^---/p' | sed '$d'
