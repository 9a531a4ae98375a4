#!/usr/bin/env bash
# The Windows station on a port whose name is a device of its own: a simulated dock (the Linux
# corvadock-sim) on COM5, in the serial-port map as the port of an FTDI device, and
# `corvadock-cli.exe --all --log-dir DIR`. Windows (and wine) opens every "COM5.*" file name as the
# port itself, so a log named after the port would be written onto the dock's line. Passes when
# the dock's log file is in DIR and the simulator received nothing but the engine's commands.
# Needs WINEPREFIX with a running wineserver (tools/windows-test.sh) and the Linux corvadock-sim
# and corvadock-pack in build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
exe="$root/build/windows/bin/corvadock-cli.exe"
: "${WINEPREFIX:?run through tools/windows-test.sh}"

work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-station.XXXXXX")
com="$WINEPREFIX/dosdevices/com5"
# tools/windows-test.sh keeps an echoing peer on COM5 for the serial tests: it is put back after.
saved=$(readlink "$com" 2>/dev/null || true)
sim_pid=""
reg() { WINEDEBUG=-all wine reg "$@" /f >/dev/null 2>&1 </dev/null || true; }
device='FTDIBUS\VID_0403+PID_6001+STN0005A\0000'
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$com"
  [ -n "$saved" ] && ln -sfn "$saved" "$com"
  reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP4'
  reg delete 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum'
  reg delete "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\$device"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$bin/corvadock-pack" image --kind app --boot-kind R --model MERIDOX --boot-version 4.0.0 \
  --version "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.20" --size 65536 -o "$work/stack.bin"
"$bin/corvadock-pack" package -o "$work/stack.cbz" "stack.bin=$work/stack.bin"

# The package holds the dock's own stack: the dock is identified, nothing is written, it never reboots.
"$bin/corvadock-sim" --port-dir "$work/ports" --name dock --verbose >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 50); do
  [ -s "$work/sim.out" ] && break
  sleep 0.1
done
port=$(head -n 1 "$work/sim.out")
[ -e "$port" ] || { echo "the simulator did not start: $(cat "$work/sim.err")"; exit 1; }
ln -sfn "$port" "$com"
reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP4' /d COM5
reg add 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum' /v 0 /d "$device"
reg add 'HKLM\SYSTEM\CurrentControlSet\services\FTSER2K_UL_CD\Enum' /v Count /t REG_DWORD /d 1
reg add "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\$device\\Device Parameters" /v PortName /d COM5

winpath() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null </dev/null; }
mkdir -p "$work/logs"
set +e
out=$(WINEDEBUG=-all wine "$exe" --all --json --log-dir "$(winpath "$work/logs")" "$(winpath "$work/stack.cbz")" \
  </dev/null 2>&1 | tr -d '\r')
status=$?
set -e
result=0
fail() { echo "FAIL: $*"; result=1; }
echo "corvadock-cli.exe --all --log-dir on COM5: exit $status"
grep '"type":"result"' <<<"$out" || true
ls -l "$work/logs"
logs=("$work"/logs/COM5*.log)
[ -s "${logs[0]}" ] || fail "no log file of COM5 in the log folder"
grep -q 'T: at+hwver' "${logs[0]}" 2>/dev/null || grep -qi 'T: AT+HWVER' "${logs[0]}" 2>/dev/null ||
  fail "the log does not show the dock identified"
grep -q '"port":"COM5".*"exit":3' <<<"$out" && fail "COM5 ended as no dock"
# What the dock received: each line the simulator read ("rx TEXT"). Only commands may be there;
# a log line (time stamps, timer lines) on the dock's line is the fault.
received=$(grep -E '^ *[0-9.]+ dock: rx ' "$work/sim.err" || true)
echo "the dock received $(wc -l <<<"$received") lines"
[ -n "$received" ] || fail "the dock received nothing"
if grep -E 'rx .*(\[[0-9]{4}/|timer (set|kill)| occur)' <<<"$received" >/dev/null; then
  fail "log lines reached the dock: $(grep -E 'rx .*(\[[0-9]{4}/|timer (set|kill)| occur)' <<<"$received" | head -n 3)"
fi
if [ "$result" -ne 0 ]; then
  echo "--- corvadock-cli.exe"; tail -n 20 <<<"$out"
  echo "--- simulator"; tail -n 20 "$work/sim.err"
fi
exit "$result"
