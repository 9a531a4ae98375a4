#!/usr/bin/env bash
# The Windows window under wine in Xvfb: for each case it opens corvadock-upgrader.exe with
# --probe, which writes what it created once the engine is ready and then exits as the Exit
# button does, and checks the report: title, window size, the placed controls, the engine's
# start and end. Runs in the wine prefix of tools/windows-test.sh (WINEPREFIX).
#   tools/windows-window-test.sh path/to/corvadock-upgrader.exe
set -euo pipefail
exe=${1:?usage: windows-window-test.sh corvadock-upgrader.exe}
: "${WINEPREFIX:?run it through tools/windows-test.sh (or set WINEPREFIX)}"
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
settings_key='HKCU\Software\ULVO\CorvaDockUpgrader\DEVELOPMENT'

# case name | DEV value ("" for none) | firmware argument | expected lines of the report
cases=(
  "user mode|||title: CorvaDock+ / Meridox Upgrader (v0.0.8)
path: 
control 1014: .* hidden "
  "development mode|1||title: DEVELPEMENT mode enable - v (v0.0.8)
control 1014: .* shown "
  "file given|0|C:\\firmware\\meridox.cbz|title: CorvaDock+ / Meridox Upgrader (v0.0.8)
path: C:\\firmware\\meridox.cbz"
)
common="window: 650 x 480
control 1006: 223 270 322 21 shown enabled
control 1007: 297 326 270 10 shown enabled
control 1010: 297 305 260 17 shown enabled
control 1011: 549 365 79 25 shown enabled
control 1012: 550 268 79 25 shown enabled
control 1013: 550 415 79 25 shown enabled
control 1017: .* hidden
control 1003: .* hidden disabled
engine: ready
exit: engine ended"

for entry in "${cases[@]}"; do
  IFS='|' read -r name dev firmware _ <<<"$entry"
  expected=$(printf '%s\n' "$entry" | cut -d'|' -f4-)
  wine reg delete "$settings_key" /f >/dev/null 2>&1 </dev/null || true
  if [ -n "$dev" ]; then
    wine reg add "$settings_key" /v DEV /t REG_DWORD /d "$dev" /f >/dev/null 2>&1 </dev/null
  fi
  report="$work/report-${name// /-}.txt"
  status=0
  args=(--probe "$(winepath -w "$report" 2>/dev/null)")
  [ -n "$firmware" ] && args+=("$firmware")
  # A desktop of its own: the prefix's default desktop may have been started by a program that
  # had no display (wine reg, another test), and then no window can be created on it.
  timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" wine explorer /desktop=corvadock-window-test,1024x768 \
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
$common"
  if [ "$status" -ne 0 ]; then echo "FAIL $name: exit status $status"; ok=0; fi
  if [ "$ok" -eq 1 ]; then echo "ok   $name"; else failures=$((failures + 1)); sed 's/^/     /' "$report"; fi
done
wine reg delete "$settings_key" /f >/dev/null 2>&1 </dev/null || true
exit $((failures > 0))
