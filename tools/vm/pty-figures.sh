#!/usr/bin/env bash
# The runs of tools/vm/vm-test.sh that a pseudo-terminal can stand for, on this machine over the
# simulator's port folder instead of the guest's FTDI driver, with the same simulator options:
# the figures to set beside the guest's (docs/measurements.md).
#   tools/vm/pty-figures.sh   (after ./run build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-pty.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$root/tools/meridox-package.sh" "$bin" "$work" >/dev/null

# figure NAME "SIM ARGS" CLI ARGS...: one run; prints its exit status, seconds and CPU seconds.
figure() {
  local name=$1 sim_args=$2
  shift 2
  rm -rf "$work/ports" "$work/flash"
  # shellcheck disable=SC2086
  # The reboot delay the guest's docks have (tools/vm/vm-lib.sh).
  "$bin/corvadock-sim" --port-dir "$work/ports" --pace --reset-delay 300 --flash-out "$work/flash" $sim_args >"$work/sim.out" 2>/dev/null &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  local start status times
  start=$(date +%s.%N)
  set +e
  TIMEFORMAT="%U %S"
  times=$( { time timeout 900 "$bin/corvadock-cli" --no-history "$@" "$work/meridox.cbz" >"$work/$name.out" 2>&1; } 2>&1 )
  status=$?
  set -e
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
  echo "$name: exit $status, run $(echo "$(date +%s.%N) $start" | awk '{printf "%.1f", $1 - $2}') s, CPU $(echo "$times" | awk '{printf "%.1f", $1 + $2}') s"
}

figure search "" --port-dir "$work/ports"
figure port "" --port-dir "$work/ports" --port "$work/ports/corvadock"
figure station2 "--devices 2" --port-dir "$work/ports" --all --log-dir "$work/logs2"
figure station4 "--devices 4" --port-dir "$work/ports" --all --log-dir "$work/logs4"
figure gone "--fault hangup@write:after=10" --port-dir "$work/ports"
