#!/usr/bin/env bash
# The main job, end to end: a simulated CorvaDock Meridox whose module, bootloader and stack are
# all older than the package is upgraded through the port search in one run. Everything it makes
# (the package, the simulator's port, the settings, run history and logs) stays in a folder of its
# own, removed at the end: the user's own settings and history are never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"

source "$root/tools/work-folder.sh"
work_folder corvadock-demo

# The demo's own settings, run history and logs: the simulated dock's row and its temporary port
# are not the user's.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
unset CORVADOCK_HISTORY_DB
echo "== the demo keeps its settings, run history and logs in $work, removed at the end (yours are not touched)"

echo "== building the firmware package (module 2.0.11, bootloader 4.0.0, stack 1.0.27)"
"$root/tools/meridox-package.sh" "$bin" "$work"

echo "== starting a simulated Meridox (module 2.0.9, bootloader 3.0.0, stack 1.0.20) on a paced line"
"$bin/corvadock-sim" --port-dir "$work/ports" --pace --flash-out "$work/flash" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 50); do
  [ -s "$work/sim.out" ] && break
  sleep 0.1
done
echo "   port: $(head -n 1 "$work/sim.out")"

echo "== corvadock-cli --port-dir $work/ports meridox.cbz"
start=$(date +%s)
set +e
"$bin/corvadock-cli" --port-dir "$work/ports" --log "$work/upgrade.log" "$work/meridox.cbz"
status=$?
set -e
end=$(date +%s)

echo "== the simulator's flash, compared with the package's images"
for kind in module:rm5200.zip boot:boot.bin app:stack.bin; do
  flashed="$work/flash/corvadock-${kind%%:*}.bin"
  source="$work/${kind#*:}"
  if cmp -s "$flashed" "$source"; then
    echo "   ${kind#*:}: written byte for byte"
  else
    echo "   ${kind#*:}: NOT written as in the package"
    status=1
  fi
done
echo "== done in $((end - start)) s, exit status $status"
exit "$status"
