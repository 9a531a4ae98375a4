#!/usr/bin/env bash
# Makes a program's man page from its --help with help2man, so the page lists the options the
# program has. A program with subcommands gets each subcommand's --help as a section of its own.
#   make-man-page.sh PROGRAM OUTPUT.1.gz "SHORT DESCRIPTION" INCLUDE.h2m VERSION [SUBCOMMAND...]
set -euo pipefail
program=$1 output=$2 name=$3 include=$4 version=$5
shift 5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# roff_text: help text as literal roff lines (no requests, no escapes, real minus signs).
roff_text() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/^\([.'\'']\)/\\\&\1/'; }

cp "$include" "$work/page.h2m"
if [ $# -gt 0 ]; then
  {
    echo "[COMMANDS]"
    for sub in "$@"; do
      echo ".SS \"$(basename "$program") $sub\""
      echo ".nf"
      "$program" "$sub" --help | sed "s|$program|$(basename "$program")|g" | roff_text
      echo ".fi"
    done
  } >>"$work/page.h2m"
fi

# help2man dates the page with SOURCE_DATE_EPOCH when the build sets it, else today.
help2man --no-info --no-discard-stderr --section=1 --version-string="$version" \
  --name="$name" --include="$work/page.h2m" --output="$work/page.1" "$program"
mkdir -p "$(dirname "$output")"
gzip -9n -c "$work/page.1" >"$output.tmp"
mv "$output.tmp" "$output"
