#!/usr/bin/env bash
# The Windows window under wine with firmware files that are not what they claim: for each kind
# corvadock-upgrader.exe presses START (--probe-run, every box answered) and its report must show
# the refusal's box with the file's name and the reason on its own line (the engine's intake,
# before any port is opened) and the History row the run left. Needs WINEPREFIX with a running
# wineserver (tools/windows-test.sh) and the Linux corvadock-pack in build/bin.
#   tools/windows-firmware-box-test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
exe="$root/build/windows/bin/corvadock-upgrader.exe"
: "${WINEPREFIX:?run through tools/windows-test.sh}"
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-firmware-box.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$root/tools/meridox-package.sh" "$bin" "$work" >/dev/null
files="$work/files"
mkdir -p "$files/펌웨어" "$files/a folder.cbz"
# A download cut off in its middle: the zip's central directory is missing.
head -c "$(( $(stat -c %s "$work/meridox.cbz") / 2 ))" "$work/meridox.cbz" >"$files/cut.cbz"
cp "$files/cut.cbz" "$files/펌웨어/메리독스.cbz"
: >"$files/empty.cbz"
head -c 4096 /dev/urandom >"$files/random.bin"
printf 'release notes, not firmware\n' >"$files/notes.txt"

winpath() { winepath -w "$1" 2>/dev/null </dev/null; }
damaged="Wrong firmware is loaded. Please contact Kestova Customer Care for support (error 82)"
not_opened="Failed to open the file"
# file | the box's message | the line under it | the row's outcome
cases=(
  "cut.cbz|$damaged|cut.cbz: damaged or incomplete download|137 Wrong firmware is loaded."
  "펌웨어/메리독스.cbz|$damaged|메리독스.cbz: damaged or incomplete download|137 Wrong firmware is loaded."
  "empty.cbz|$damaged|empty.cbz: empty|137 Wrong firmware is loaded."
  "random.bin|$damaged|random.bin: not a firmware package or image|137 Wrong firmware is loaded."
  "notes.txt|$damaged|notes.txt: not a firmware package or image|137 Wrong firmware is loaded."
  "a folder.cbz|$not_opened|$(winpath "$files/a folder.cbz"): a folder, not a firmware file|133 Failed to open the file"
  "missing.cbz|$not_opened|$(winpath "$files/missing.cbz"): no such file|133 Failed to open the file"
)

# A display of its own for the window (a desktop of its own, as tools/windows-window-test.sh says).
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

failures=0
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file message note outcome <<<"$entry"
  n=$((n + 1))
  report="$work/report-$n.txt"
  # Each case its own history file: its one row is this run's.
  export CORVADOCK_HISTORY_DB
  CORVADOCK_HISTORY_DB=$(winpath "$work/history-$n.sqlite3")
  status=0
  timeout 120 wine explorer /desktop=corvadock-firmware-box-test,1280x1024 "$exe" \
    --probe "$(winpath "$report")" --probe-run "$(winpath "$files/$file")" >/dev/null 2>&1 </dev/null || status=$?
  ok=1
  if [ ! -s "$report" ]; then
    echo "FAIL $file: no report (exit status $status)"
    failures=$((failures + 1))
    continue
  fi
  text=$(tr -d '\r' <"$report")
  # The box: the message, then the file's line (the report joins a box's lines with blanks).
  if ! grep -Fxq "box: $message $note" <<<"$text"; then
    echo "FAIL $file: no box 'box: $message $note'"
    ok=0
  fi
  if [ "$(grep -c '^box: ' <<<"$text")" -ne 1 ]; then echo "FAIL $file: not one box"; ok=0; fi
  if ! grep -q "^history row: .* | $outcome" <<<"$text"; then
    echo "FAIL $file: no history row with '$outcome'"
    ok=0
  fi
  # Refused by the intake: the engine never looked for a dock.
  if grep -q '^box: CorvaDock not found' <<<"$text"; then echo "FAIL $file: a dock was searched for"; ok=0; fi
  if [ "$status" -ne 0 ]; then echo "FAIL $file: exit status $status"; ok=0; fi
  if [ "$ok" -eq 1 ]; then
    echo "ok   $file: $(grep '^box: ' <<<"$text")"
  else
    failures=$((failures + 1))
    sed 's/^/     /' <<<"$text"
  fi
done
exit $((failures > 0))
