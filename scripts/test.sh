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

run_preset native
# The Python package as the native build laid it out, against the tool
# built beside it; Debian's interpreter, which has the packages it needs.
PYTHONPATH=build/native/python /usr/bin/python3 -m pytest -q python/tests
bash scripts/test-python-install.sh
run_preset sanitize
for extra in scripts/test-linux-x86.sh scripts/test-windows.sh scripts/test-clap-windows.sh scripts/test-package.sh scripts/fuzz-ci.sh; do
  [ -f "$extra" ] && bash "$extra"
done
# After every Windows test: it packs the files those tests ran.
bash scripts/package-windows.sh
echo "all test stages passed"
