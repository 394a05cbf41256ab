#!/usr/bin/env bash
# The Python package as a user gets it: a clean clone, a wheel built offline
# with Debian's build tools (pip wheel . --no-build-isolation), installed
# into a fresh virtual environment, imported and tested from outside the
# tree against the tool of the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
tool=$repo/build/native/tools/limiter/limiter
[ -x "$tool" ] || { echo "test-python-install: build the native preset first ($tool)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/clone"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
(cd "$work/clone" && "$work/venv/bin/pip" wheel . --no-build-isolation --no-deps -q -w "$work/wheels")
"$work/venv/bin/pip" install -q --no-index "$work"/wheels/lookahead_limiter-*.whl
cd "$work"
"$work/venv/bin/python" -c "import lookahead_limiter, sys; assert lookahead_limiter.__file__.startswith('$work/venv'), lookahead_limiter.__file__; help(lookahead_limiter.Limiter)" > help.txt
grep -q "threshold : -60 to 10 dB" help.txt
LIMITER_TOOL=$tool "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$work/clone/python/tests"
