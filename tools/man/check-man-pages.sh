#!/usr/bin/env bash
# Checks that each program's man page is true to the program: every option its --help shows
# (and, for corvadock-pack, each subcommand's --help) appears in the page, and the page names
# the program's version.
#   check-man-pages.sh BIN_DIR MAN_DIR VERSION
set -euo pipefail
bin=$1 man=$2 version=$3
failed=0

# The page as plain text: roff escapes and font changes removed.
page_text() { zcat "$1" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(aq/'\''/g'; }
# The option names in a help text: -x and --long-name where an option begins.
options_of() { grep -oE '(^|[[:space:],\[])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[[:space:],\[]//' | sort -u; }

check() {  # PROGRAM HELP_TEXT
  local program=$1 help=$2 page="$man/$1.1.gz" text option
  if [ ! -f "$page" ]; then
    echo "$program: no man page at $page"
    failed=1
    return
  fi
  text=$(page_text "$page")
  if ! grep -q "^\.TH .*$program $version" <<<"$text"; then
    echo "$program: the page's title line does not name version $version"
    failed=1
  fi
  local count=0
  while read -r option; do
    [ -z "$option" ] && continue
    count=$((count + 1))
    if ! grep -qF -- "$option" <<<"$text"; then
      echo "$program: option $option of --help is not in the man page"
      failed=1
    fi
  done < <(options_of <<<"$help")
  echo "$program: $count options checked"
}

for program in corvadock-cli corvadock-sim; do
  check "$program" "$("$bin/$program" --help)"
done
help=$("$bin/corvadock-pack" --help)
for sub in image module package sample; do help+=$'\n'$("$bin/corvadock-pack" "$sub" --help); done
check corvadock-pack "$help"

# The window: its page is written by hand. Where the window answers --help, its options are
# checked too; otherwise (it opens the window instead) only the page's title.
help=""
if [ -x "$bin/corvadock-upgrader" ]; then
  state=$(mktemp -d)
  if out=$(XDG_STATE_HOME="$state" XDG_CONFIG_HOME="$state" QT_QPA_PLATFORM=offscreen \
           timeout 10 "$bin/corvadock-upgrader" --help 2>&1) && grep -q -- '--help' <<<"$out"; then
    help=$out
  fi
  rm -rf "$state"
  check corvadock-upgrader "$help"
fi
exit $failed
