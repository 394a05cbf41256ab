#!/bin/sh
# Writes the bash completion of `limiter` from the tool's own --help, so it
# offers exactly the subcommands and options the built tool takes.
# Usage: bash_completion.sh LIMITER OUTPUT
set -eu
tool=$1
exec > "$2"

# "NAME[,NAME] VALUE" of every option line of a help text, one a line.
options() {
  sed -n 's/^  \(\(-[a-zA-Z],\)\{0,1\}--[a-z][a-z-]*\)\( \([^ ]*\)\)\{0,1\}.*/\1 \4/p'
}

subs=$("$tool" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')

cat <<'HEAD'
# bash completion for limiter; generated from its --help when it was built.
_limiter() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local sub="" opts="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
HEAD
for s in $subs; do echo "      $s) sub=$s; break ;;"; done
cat <<'MID'
    esac
  done
  case $sub in
MID
printf '    "") opts="%s" ;;\n' "$("$tool" --help | options | sed 's/ .*//; s/,/ /' | tr '\n' ' ' | sed 's/ $//')"
for s in $subs; do
  printf '    %s) opts="%s" ;;\n' "$s" "$("$tool" "$s" --help | options | sed 's/ .*//; s/,/ /' | tr '\n' ' ' | sed 's/ $//')"
done
echo '  esac'
echo '  # What follows an option that takes a value: its choices, a file, a folder or nothing (a number).'
echo '  case $prev in'
for s in "" $subs; do "$tool" $s --help | options; done | sort -u | while read -r names value; do
  [ -n "$value" ] || continue
  pattern=$(echo "$names" | sed 's/,/|/')
  value=${value%%=*}
  case $value in
    *'|'*) echo "    $pattern) COMPREPLY=(\$(compgen -W \"$(echo "$value" | tr '|' ' ')\" -- \"\$cur\")); return ;;" ;;
    DIR) echo "    $pattern) compopt -o filenames; COMPREPLY=(\$(compgen -d -- \"\$cur\")); return ;;" ;;
    PATH|FILE*) echo "    $pattern) compopt -o filenames; COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;;" ;;
    *) echo "    $pattern) return ;;" ;;
  esac
done
cat <<TAIL
  esac
  if [[ \$cur == -* ]]; then
    COMPREPLY=(\$(compgen -W "\$opts" -- "\$cur"))
  elif [[ -z \$sub ]]; then
    COMPREPLY=(\$(compgen -W "$(echo $subs)" -- "\$cur"))
  else
    compopt -o filenames
    COMPREPLY=(\$(compgen -f -- "\$cur"))
  fi
}
complete -F _limiter limiter
TAIL
