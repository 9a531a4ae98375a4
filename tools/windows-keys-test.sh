#!/usr/bin/env bash
# The Windows window's Menu key and Shift+F10 as a keyboard sends them: corvadock-upgrader.exe runs
# under wine on a private X server (its menus shown for real, each opening of the window's menu
# written down by --probe-keys), and xdotool types the keys through the X server (XTEST) into
# wine, which turns them into the window's own key messages. Tab moves the focus through the
# controls; from each of them both keys must open the window's menu under its Menu button.
# Needs WINEPREFIX with a running wineserver (tools/windows-test.sh) and xdotool.
#   tools/windows-keys-test.sh [--screenshot PNG]   also a picture of the menu opened by the Menu key
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build/windows/bin/corvadock-upgrader.exe"
: "${WINEPREFIX:?run through tools/windows-test.sh}"
export WINEDEBUG=${WINEDEBUG:--all}
shot=""
[ "${1:-}" = --screenshot ] && shot=${2:?--screenshot PNG}
if ! command -v xdotool >/dev/null; then
  echo "skipped: xdotool is not installed"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-keys.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

log="$work/keys.log"
: >"$log"
wine explorer /desktop=corvadock-keys-test,1024x768 "$exe" --probe-keys "$(winepath -w "$log" 2>/dev/null </dev/null)" \
  >/dev/null 2>&1 </dev/null &
app=$!
pids+=("$app")
# The window is up once its X window is; its engine a moment later.
for _ in $(seq 1 300); do
  xwininfo -root -tree 2>/dev/null | grep -q '"CorvaDock+ / Meridox Upgrader (v0.0.8)"' && break
  sleep 0.2
done
sleep 2
desktop=$(xdotool search --onlyvisible --name 'corvadock-keys-test' | head -n 1)
[ -n "$desktop" ] || { echo "FAIL: no wine desktop"; exit 1; }
# The keyboard's X focus on wine's desktop, the pointer over the window (wine gives its keys to
# the window under it).
xdotool windowfocus --sync "$desktop"
geometry=$(xwininfo -root -tree | grep -F '"CorvaDock+ / Meridox Upgrader (v0.0.8)"' | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -n 1)
IFS='x+' read -r _ _ wx wy <<<"$geometry"
xdotool mousemove "$((wx + 40))" "$((wy + 10))"

lines() { wc -l <"$log"; }
press() {  # KEY: the key, then a line in the log within 5 s; Escape closes the menu
  local before
  before=$(lines)
  xdotool key "$1"
  for _ in $(seq 1 50); do [ "$(lines)" -gt "$before" ] && break; sleep 0.1; done
  if [ "$(lines)" -le "$before" ]; then
    echo "FAIL: $1 opened no window menu (focus after $tabs Tab)"
    failures=$((failures + 1))
    return
  fi
  sleep 0.3
  if [ -n "$shot" ] && [ "$1" = Menu ] && [ ! -s "$shot" ]; then import -window root "$shot"; fi
  xdotool key Escape
  sleep 0.3
}
failures=0
tabs=0
for _ in 1 2 3 4 5 6; do
  press Menu
  press shift+F10
  xdotool key Tab
  tabs=$((tabs + 1))
  sleep 0.2
done
xdotool key alt+F4
for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done

tr -d '\r' <"$log" | sort | uniq -c | sed 's/^/   /'
items=" About CorvaDock+ / Meridox Upgrader; History...; Copy log; Open log folder;"
while IFS= read -r line; do
  [[ "$line" == *" at 460,440:$items" ]] || { echo "FAIL: not the window's menu under its button: $line"; failures=$((failures + 1)); }
done < <(tr -d '\r' <"$log")
# From the file field, START, OPEN, EXIT and the Menu button, by both keys.
for id in 1006 1011 1012 1013 1023; do
  count=$(grep -c "^menu: focus $id at" <(tr -d '\r' <"$log") || true)
  [ "$count" -ge 2 ] || { echo "FAIL: the menu opened $count times with the focus on $id (2 expected)"; failures=$((failures + 1)); }
done
[ -n "$shot" ] && [ -s "$shot" ] && echo "screenshot: $shot"
exit $((failures > 0))
