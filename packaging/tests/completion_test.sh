#!/usr/bin/env bash
# What the generated completion offers as a user types. Usage: completion_test.sh COMPLETION
set -uo pipefail
# shellcheck disable=SC1090
source "$1"
status=0
# The words typed so far, the last one being completed; compopt only works
# inside a real completion, so its complaint is dropped.
offers() {
  COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
  _limiter 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() { # WANT, then the words
  local want=$1 got; shift
  got=$(offers "$@")
  [ "$got" = "$want" ] || { echo "limiter completion of '$*': got '$got', want '$want'"; status=1; }
}
expect "render" limiter re
expect "demo info render" limiter ""
expect "--help --help-all --version" limiter --
expect "--true-peak" limiter render --tru
expect "--quiet" limiter demo --module x -q --qu
expect "--module" limiter info --mo
expect "classic transparent" limiter render in.wav --mode ""
expect "s16 s32" limiter render --pin-format s
expect "off on" limiter render --brickwall ""
expect "" limiter render --threshold ""
expect "--threshold" limiter render a.wav b.wav --thr
[ $status -eq 0 ] && echo "the completion offers the subcommands, their options and the options' values"
exit $status
