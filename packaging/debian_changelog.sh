#!/bin/sh
# Writes CHANGELOG.md in Debian's changelog format (deb-changelog(5)), one
# entry a version. Usage: debian_changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUTPUT
set -eu
exec > "$4"
awk -v package="$2" -v maintainer="$3" '
  function close_entry() {
    if (version != "") {
      cmd = "LC_ALL=C date -u -R -d \"" when "\""
      cmd | getline stamp; close(cmd)
      printf "\n -- %s  %s\n\n", maintainer, stamp
    }
  }
  /^## / {
    close_entry()
    version = $2; when = $0; sub(/^[^(]*\(/, "", when); sub(/\).*/, "", when)
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
  }
  version == "" { next }
  /^- / { sub(/^- /, ""); printf "  * %s\n", $0; next }
  /^  [^ ]/ { sub(/^  /, ""); printf "    %s\n", $0; next }
  END { close_entry() }
' "$1"
