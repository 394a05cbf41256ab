#!/bin/sh
# What help2man reads as the tool's --help: the tool's own help, then every
# subcommand's help under headings named for it, so `man limiter` holds each
# option with the words --help prints. Usage: man_help.sh LIMITER --help|--version
set -eu
tool=$1
[ "${2:-}" = --version ] && exec "$tool" --version

# help2man joins the lines of a paragraph; an example is a paragraph of its own.
# A heading with nothing under it (a group of help options only) is dropped.
shape() {
  awk -v prefix="$1" '
    /^[A-Z][^:]*:$/ { heading = prefix $0; examples = ($0 == "Examples:"); next }
    /^[[:space:]]*$/ { print; next }
    {
      if (heading != "") { print heading; heading = "" }
      print
      if (examples) print ""
    }'
}

"$tool" --help | sed '/^Run `limiter COMMAND --help`/d' | shape ""
for sub in $("$tool" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
  echo
  # The lines before the usage say what the subcommand does: one paragraph
  # under the subcommand's heading, then the usage.
  "$tool" "$sub" --help | sed -e '/^  -h,--help /d' -e '/^  --help-all /d' |
    awk -v sub_="$sub" '
      !usage && /^Usage: / { usage = 1; print "limiter " sub_ ":"; print "  " what; print ""; print "  " $0; next }
      !usage { what = what (what == "" ? "" : " ") $0; next }
      { print }' | shape "limiter $sub, "
done
