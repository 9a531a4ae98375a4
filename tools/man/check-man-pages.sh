#!/usr/bin/env bash
# Checks that each program's man page is true to the program: every option its --help shows
# (and each subcommand's --help: corvadock-cli history, corvadock-pack's) appears in the page,
# and the page names the program's version.
# With the source tree, corvadock-cli's page also has the sections a user looks for, and its
# ENVIRONMENT names every variable the command line's code reads.
#   check-man-pages.sh BIN_DIR MAN_DIR VERSION [SOURCE_DIR]
set -euo pipefail
bin=$1 man=$2 version=$3 source=${4:-}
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

check corvadock-cli "$("$bin/corvadock-cli" --help)"$'\n'"$("$bin/corvadock-cli" history --help)"
check corvadock-sim "$("$bin/corvadock-sim" --help)"

if [ -n "$source" ] && [ -f "$man/corvadock-cli.1.gz" ]; then
  text=$(page_text "$man/corvadock-cli.1.gz")
  for section in "EXIT STATUS" "JSON OUTPUT" "EXAMPLES" "ENVIRONMENT" "FILES" "COMMANDS"; do
    grep -q "^\.SH \"\?$section" <<<"$text" || { echo "corvadock-cli: no $section section"; failed=1; }
  done
  grep -q 'corvadock-cli history' <<<"$text" || { echo "corvadock-cli: the page does not name history"; failed=1; }
  for status in 0 1 2 3 4 5; do
    grep -q "^\.B $status " <<<"$text" || { echo "corvadock-cli: exit status $status is not in the page"; failed=1; }
  done
  # Every variable read with getenv by what corvadock-cli is built of (the window's own aside).
  environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' <<<"$text")
  variables=$(grep -rhoE 'getenv\("[A-Z_]+"\)' "$source/src" --include='*.cpp' --include='*.h' \
                --exclude-dir=ui --exclude-dir=ui_win32 --exclude-dir=win32 | sed -E 's/getenv\("([A-Z_]+)"\)/\1/' | sort -u)
  for variable in $variables; do
    grep -q "$variable" <<<"$environment" || { echo "corvadock-cli: ENVIRONMENT does not name $variable"; failed=1; }
  done
  echo "corvadock-cli: sections, exit statuses and $(wc -w <<<"$variables") variables checked"
fi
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
