#!/usr/bin/env bash
# The man page, the bash completion and the README's manual each name every
# option the tool's help names, and the manual names no option the tool
# lacks. Usage: help_copies_test.sh LIMITER MANPAGE.gz COMPLETION README.md
set -uo pipefail
tool=$1 manpage=$2 completion=$3 readme=$4
status=0
options() { grep -oE -- '--[a-z][a-z-]+' | sort -u; }
"$tool" --help-all | options >"${TMPDIR:-/tmp}/help-options.$$"
help="${TMPDIR:-/tmp}/help-options.$$"
trap 'rm -f "$help"' EXIT

compare() { # NAME, the options it names on standard input; EXACT: no more than the help's
  local name=$1 exact=$2 got
  got=$(options)
  local missing extra
  missing=$(comm -23 "$help" <(echo "$got"))
  [ -z "$missing" ] || { echo "$name lacks:" $missing; status=1; }
  if [ "$exact" = exact ]; then
    extra=$(comm -13 "$help" <(echo "$got"))
    [ -z "$extra" ] || { echo "$name names options the tool lacks:" $extra; status=1; }
  fi
}
# man renders hyphens as U+2010 where it hyphenates; the source has them plain.
# Each copy comes in by redirection, not a pipe: compare must run in this
# shell, where its status counts.
compare "the man page" exact < <(zcat "$manpage" | sed 's/\\-/-/g')
for sub in $("$tool" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
  zcat "$manpage" | grep -q "^\.SS \"limiter $sub:\"" || { echo "the man page has no section for limiter $sub"; status=1; }
done
compare "the bash completion" exact <"$completion"
compare "the README's manual" exact < <(sed -n '/^## The `limiter` tool: manual/,/^## /p' "$readme")
[ $status -eq 0 ] && echo "the man page, the completion and the README's manual name the help's options"
exit $status
