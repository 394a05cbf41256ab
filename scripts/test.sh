#!/usr/bin/env bash
# Runs every test: the native build, the sanitizer build, the 32-bit Linux
# build, the Windows DLL under Wine and a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

run_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

# A stage is a script; one whose script is missing fails the run.
run_stage() {
  [ -f "$1" ] || { echo "test stage $1 is missing" >&2; exit 1; }
  bash "$@"
}

run_preset native
# The Python package as the native build laid it out, against the tool
# built beside it; Debian's interpreter, which has the packages it needs.
PYTHONPATH=build/native/python /usr/bin/python3 -m pytest -q python/tests
bash scripts/test-python-install.sh
run_preset sanitize
run_stage scripts/test-linux-x86.sh
run_stage scripts/test-windows.sh
run_stage scripts/test-clap-windows.sh
run_stage scripts/test-package.sh
run_stage scripts/fuzz-ci.sh
# After every Windows test: it packs the files those tests ran.
run_stage scripts/package-windows.sh
echo "all test stages passed"
