#!/usr/bin/env bash
# corvadock-cli.exe under wine with Korean file names and a Korean user's %LOCALAPPDATA%, and
# station mode's Ctrl+C: --inspect of a package and of a plain image in Hangul, --log into a
# Hangul file, --all making its log folder under a Hangul %LOCALAPPDATA%, and a --watch station
# and a single run interrupted while a dock's run is under way, which must print their summary or
# result line and end with their documented status. Needs WINEPREFIX with a running wineserver (tools/windows-test.sh) and
# the Linux corvadock-pack in build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
exe="$root/build/windows/bin/corvadock-cli.exe"
: "${WINEPREFIX:?run through tools/windows-test.sh}"

work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-cli-test.XXXXXX")
station_pid=""
silent_pid=""
sim_pid=""
cleanup() {
  [ -n "$station_pid" ] && kill -KILL "$station_pid" 2>/dev/null || true
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com32" "$WINEPREFIX/dosdevices/com33"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

winpath() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null </dev/null; }
cli() { WINEDEBUG=-all wine "$exe" "$@" </dev/null 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
result=0
fail() { echo "FAIL: $*"; result=1; }

mkdir -p "$work/펌웨어"
"$bin/corvadock-pack" image --kind app --boot-kind R --model MERIDOX --boot-version 3.0.0 \
  --version "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27" --size 65536 -o "$work/펌웨어/스택.bin"
"$bin/corvadock-pack" package -o "$work/펌웨어/펌웨어.cbz" "stack.bin=$work/펌웨어/스택.bin"

# --inspect of a Hangul package and a Hangul plain image.
for file in 펌웨어.cbz 스택.bin; do
  set +e
  out=$(cli --inspect "$(winpath "$work/펌웨어/$file")")
  status=$?
  set -e
  echo "--inspect $file: exit $status"
  [ "$status" -eq 0 ] || fail "--inspect $file ended with $status: $out"
  grep -q "^file: .*펌웨어\\\\$file (" <<<"$out" || fail "--inspect $file does not name the file: $out"
  grep -q '^result 0:' <<<"$out" || fail "--inspect $file: no result 0: $out"
done

# --log into a Hangul file: a run on a port that is not there ends "no connection" (3) and the
# log holds the run.
set +e
out=$(cli --port COM31 --yes --log "$(winpath "$work/펌웨어/로그.txt")" "$(winpath "$work/펌웨어/펌웨어.cbz")")
status=$?
set -e
echo "--log 로그.txt: exit $status, $(wc -l <"$work/펌웨어/로그.txt" 2>/dev/null || echo no) log lines"
[ "$status" -eq 3 ] || fail "--log run ended with $status: $(tail -n 5 <<<"$out")"
[ -s "$work/펌웨어/로그.txt" ] || fail "no log in 로그.txt"

# --all under a Korean user's %LOCALAPPDATA%: the station's log folder is made there.
appdata="$work/홍길동/AppData/Local"
mkdir -p "$appdata"
set +e
# wine sets %LOCALAPPDATA% from its own profile, so the variable is set inside.
out=$(WINEDEBUG=-all wine cmd /c "set LOCALAPPDATA=$(winpath "$appdata")&& $(winpath "$exe") --all --json $(winpath "$work/펌웨어/펌웨어.cbz")" \
  </dev/null 2>&1 | tr -d '\r')
status=$?
set -e
echo "--all under 홍길동: exit $status"
[ "$status" -eq 3 ] || fail "--all ended with $status: $out"
ls -d "$appdata"/corvadock-upgrader/station-* >/dev/null 2>&1 || fail "no station folder under $appdata: $out"
grep -q '"type":"result"' <<<"$out" || fail "--all --json printed no result line: $out"

# --identify --firmware-dir with a Hangul folder: a simulated Meridox at stack 1.0.20 on COM33 (the
# Linux corvadock-sim's port mapped into the prefix) takes the newest release of the folder,
# 1.0.27 over 1.0.25, and is never switched into its loader.
mkdir -p "$work/identify/펌웨어"
cp "$work/펌웨어/펌웨어.cbz" "$work/identify/펌웨어/펌웨어.cbz"
"$bin/corvadock-pack" image --kind app --boot-kind R --model MERIDOX --boot-version 3.0.0 \
  --version "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.25" --size 65536 -o "$work/stack-1.0.25.bin"
"$bin/corvadock-pack" package -o "$work/identify/펌웨어/펌웨어-1.0.25.cbz" "stack.bin=$work/stack-1.0.25.bin"
"$bin/corvadock-sim" --port-dir "$work/ports" --name corvadock-33 -v >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
ln -sfn "$(head -n 1 "$work/sim.out")" "$WINEPREFIX/dosdevices/com33"
reg() { WINEDEBUG=-all wine reg "$@" /f >/dev/null 2>&1 </dev/null; }
reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP32' /d COM33
reg add 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum' /v 0 /d 'FTDIBUS\VID_0403+PID_6001+CLI0033A\0000'
reg add 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum' /v Count /t REG_DWORD /d 1
reg add 'HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+CLI0033A\0000\Device Parameters' /v PortName /d COM33
set +e
out=$(cli --identify --json --log-dir "$(winpath "$work/logs-identify")" --firmware-dir "$(winpath "$work/identify/펌웨어")")
status=$?
set -e
reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP32'
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
rm -f "$WINEPREFIX/dosdevices/com33"
echo "--identify --firmware-dir 펌웨어: exit $status, $(grep -o '"text":"package: [^"]*"' <<<"$out" || echo 'no package')"
[ "$status" -eq 0 ] || fail "--identify --firmware-dir 펌웨어 ended with $status: $out"
grep -q '"port":"COM33","text":"package: 펌웨어.cbz"' <<<"$out" || fail "COM33 did not take 펌웨어.cbz: $out"
grep -q '"new":"1.0.27"' <<<"$out" || fail "no plan to 1.0.27: $out"
grep -qi 'rx at+hwver' "$work/sim.err" || fail "the dock on COM33 was never asked: $(tail -n 5 "$work/sim.err")"
if grep -qi 'rx at+up\(app\|boot\)' "$work/sim.err"; then fail "--identify switched the dock into its loader"; fi

# Ctrl+C: a --watch station, then a single run, with a run under way on a port that never answers
# (COM32: a pseudo-terminal nobody answers on, in the serial-port map as the port of an FTDI device).
python3 -c 'import os, pty, sys, time
m, s = pty.openpty()
os.symlink(os.ttyname(s), sys.argv[1])
time.sleep(600)' "$WINEPREFIX/dosdevices/com32" </dev/null >/dev/null 2>&1 &
silent_pid=$!
for _ in $(seq 1 50); do [ -L "$WINEPREFIX/dosdevices/com32" ] && break; sleep 0.1; done
reg() { WINEDEBUG=-all wine reg "$@" /f >/dev/null 2>&1 </dev/null; }
reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP31' /d COM32
reg add 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum' /v 0 /d 'FTDIBUS\VID_0403+PID_6001+CLI0032A\0000'
reg add 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum' /v Count /t REG_DWORD /d 1
reg add 'HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+CLI0032A\0000\Device Parameters' /v PortName /d COM32
# interrupt_once WHAT OUTPUT: one Ctrl+C to the program started last (station_pid), then its end
# awaited (at most 30 s): `status` becomes its exit status (empty when it did not end, then it is
# killed) and `out` its output, of which the last lines are shown.
interrupt_once() {
  local what=$1 output=$2 pid=$station_pid
  # wine turns SIGINT into the console's Ctrl+C event for the program.
  kill -INT "$pid" 2>/dev/null || true
  status=""
  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      set +e
      wait "$pid"
      status=$?
      set -e
      break
    fi
    sleep 0.1
  done
  station_pid=""
  [ -z "$status" ] && kill -KILL "$pid" 2>/dev/null
  out=$(tr -d '\r' <"$output")
  echo "$what, one Ctrl+C: exit ${status:-none}"
  tail -n 6 <<<"$out"
  [ -n "$status" ] || fail "$what did not end after a Ctrl+C before any dock was written"
}

# A --watch station with a run under way on COM32: one Ctrl+C stops a dock not yet told to switch
# into its loader at once, and the station ends with its summary.
WINEDEBUG=-all wine "$exe" --watch --yes --log-dir "$(winpath "$work/logs")" "$(winpath "$work/펌웨어/펌웨어.cbz")" \
  </dev/null >"$work/station.out" 2>&1 &
station_pid=$!
for _ in $(seq 1 100); do
  grep -q 'station:' "$work/station.out" 2>/dev/null && break
  sleep 0.1
done
sleep 2
interrupt_once "--watch" "$work/station.out"
if [ -n "$status" ]; then
  grep -q '^summary:' <<<"$out" || fail "no summary after Ctrl+C"
  grep -q 'COM32 .*stopped before writing' <<<"$out" || fail "COM32 is not reported stopped before writing"
  [ "$status" -eq 1 ] || fail "the station ended with $status, not 1 (stopped before writing)"
fi

# A single run on COM32: one Ctrl+C while the dock is looked for ends it at once with its result line.
WINEDEBUG=-all wine "$exe" --json --port COM32 "$(winpath "$work/펌웨어/펌웨어.cbz")" </dev/null >"$work/single.out" 2>&1 &
station_pid=$!
sleep 3
interrupt_once "a single run" "$work/single.out"
if [ -n "$status" ]; then
  grep -q '"type":"result","id":0,"text":"stopped before writing","exit":1' <<<"$out" || fail "no result line of the stop"
  [ "$status" -eq 1 ] || fail "the single run ended with $status, not 1 (stopped before writing)"
fi
reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP31'
exit "$result"
