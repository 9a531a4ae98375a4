#!/usr/bin/env bash
# The Windows window under wine in Xvfb: for each case it opens corvadock-upgrader.exe with
# --probe, which writes what it created once the engine is ready and then exits as the Exit
# button does, and checks the report: title, window size, the placed controls at the screen's
# DPI (wine's LogPixels) and after a move to a screen of another DPI (WM_DPICHANGED), every
# shown control inside the client area, the session-end answers, a Start refused while another
# window's run holds the one-download mutex, the per-run log file, the engine's start and end, and
# the names the system's accessibility layer reads from the controls (the plain button texts).
# Runs in the wine prefix of tools/windows-test.sh (WINEPREFIX).
#   tools/windows-window-test.sh path/to/corvadock-upgrader.exe
set -euo pipefail
exe=${1:?usage: windows-window-test.sh corvadock-upgrader.exe}
: "${WINEPREFIX:?run it through tools/windows-test.sh (or set WINEPREFIX)}"
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-window.XXXXXX")
trap 'rm -rf "$work"; wine reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f >/dev/null 2>&1 </dev/null || true' EXIT
failures=0
settings_key='HKCU\Software\ULVO\CorvaDockUpgrader\DEVELOPMENT'

# case name | DEV value ("" for none) | firmware argument | LogPixels | more probe arguments |
# expected lines of the report
cases=(
  "user mode|||96||title: CorvaDock+ / Meridox Upgrader (v0.0.8)
path: 
window: 650 x 480
control 1014: .* hidden "
  "development mode|1||96||title: DEVELPEMENT mode enable - v (v0.0.8)
window: 650 x 480
control 1014: .* shown 
accessible 1014: client 'Port Setup'"
  "file given|0|C:\\firmware\\meridox.cbz|96||title: CorvaDock+ / Meridox Upgrader (v0.0.8)
path: C:\\firmware\\meridox.cbz"
  "file given in Hangul|0|C:\\펌웨어\\메리독스.cbz|96||path: C:\\펌웨어\\메리독스.cbz"
  "120 dpi|||120||dpi: 120
artwork: 150"
  "144 dpi|1||144||dpi: 144
artwork: 150
control 1014: .* shown "
  "192 dpi|||192||dpi: 192
artwork: 200"
  "moved to a 192 dpi screen|||96|--probe-dpi 192|dpi: 192
artwork: 200"
  "moved back to a 96 dpi screen|||192|--probe-dpi 96|dpi: 96
artwork: 100"
  "second window's start|||96|--probe-second-start|second start: Another CorvaDock Upgrader window is upgrading a dock now. Wait until it has finished, then press START again."
)
common="menu: About CorvaDock+ / Meridox Upgrader enabled
menu: Open log folder enabled
menu: History... enabled
session end idle: allowed
session end during a download: blocked
block reason: New firmware is being written to the CorvaDock.*
session end after the run: allowed
block reason after the run: 
log file: .*\\\\corvadock-upgrader\\\\upgrader-[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9]+\\.log
control 1017: .* hidden
control 1003: .* hidden disabled
accessible 1011: client 'Start'
accessible 1012: client 'Open'
accessible 1013: client 'Exit'
accessible 1023: client 'Menu'
engine: ready
exit: engine ended"

# The design placement (x y w h at 96 dpi) of each placed control, scaled as the window does:
# each edge to the nearest pixel.
declare -A design=([1006]="223 270 322 21" [1007]="297 326 270 10" [1010]="297 305 260 17"
                   [1011]="549 365 79 25" [1012]="550 268 79 25" [1013]="550 415 79 25"
                   [1023]="460 415 80 25")
scaled_line() {  # id dpi
  read -r x y w h <<<"${design[$1]}"
  awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v d="$2" -v id="$1" 'function s(v) { return int((v * d + 48) / 96) }
    BEGIN { printf "control %s: %d %d %d %d shown enabled\n", id, s(x), s(y), s(x + w) - s(x), s(y + h) - s(y) }'
}

# Every shown control but the footer (1008, placed below the artwork on purpose) lies whole
# inside the client area.
check_inside() {  # report
  awk '/^client: / { cw = $2; ch = $4 }
       /^control / && / shown / && $2 != "1008:" {
         x = $3; y = $4; w = $5; h = $6
         if (x < 0 || y < 0 || x + w > cw || y + h > ch) { print "outside the client area (" cw " x " ch "): " $0; bad = 1 }
       }
       END { exit bad }' "$1"
}

for entry in "${cases[@]}"; do
  IFS='|' read -r name dev firmware dpi extra _ <<<"$entry"
  expected=$(printf '%s\n' "$entry" | cut -d'|' -f6-)
  wine reg delete "$settings_key" /f >/dev/null 2>&1 </dev/null || true
  if [ -n "$dev" ]; then
    wine reg add "$settings_key" /v DEV /t REG_DWORD /d "$dev" /f >/dev/null 2>&1 </dev/null
  fi
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null
  # The window's DPI once the probe is done: the screen's, or the one it was moved to.
  final_dpi=$dpi
  if [[ "$extra" == --probe-dpi* ]]; then final_dpi=${extra#--probe-dpi }; fi
  placed=""
  for id in 1006 1007 1010 1011 1012 1013 1023; do placed+="$(scaled_line "$id" "$final_dpi")"$'\n'; done
  report="$work/report-${name// /-}.txt"
  status=0
  args=(--probe "$(winepath -w "$report" 2>/dev/null)")
  # shellcheck disable=SC2206
  [ -n "$extra" ] && args+=($extra)
  [ -n "$firmware" ] && args+=("$firmware")
  # A desktop of its own: the prefix's default desktop may have been started by a program that
  # had no display (wine reg, another test), and then no window can be created on it.
  timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24" wine explorer /desktop=corvadock-window-test,1600x1200 \
    "$exe" "${args[@]}" \
    >/dev/null 2>&1 </dev/null || status=$?
  if [ ! -s "$report" ]; then
    echo "FAIL $name: no report (exit status $status)"
    failures=$((failures + 1))
    continue
  fi
  ok=1
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    if [[ "$line" == *'.*'* ]]; then found=$(grep -Ec "^${line}" "$report" || true)
    else found=$(grep -Fxc "$line" "$report" || true); fi
    if [ "$found" -eq 0 ]; then
      echo "FAIL $name: no line matching '$line'"
      ok=0
    fi
  done <<<"$expected
$placed$common"
  if ! check_inside "$report"; then echo "FAIL $name: a control outside the client area"; ok=0; fi
  # The log file holds the engine's lines of this start.
  log=$(sed -n 's/^log file: //p' "$report" | tr -d '\r')
  if [ -n "$log" ]; then
    unix_log=$(winepath -u "$log" 2>/dev/null || true)
    if [ ! -s "$unix_log" ]; then echo "FAIL $name: the log file $log is missing or empty"; ok=0; fi
  fi
  if [ "$status" -ne 0 ]; then echo "FAIL $name: exit status $status"; ok=0; fi
  if [ "$ok" -eq 1 ]; then echo "ok   $name"; else failures=$((failures + 1)); sed 's/^/     /' "$report"; fi
done
wine reg delete "$settings_key" /f >/dev/null 2>&1 </dev/null || true
exit $((failures > 0))
