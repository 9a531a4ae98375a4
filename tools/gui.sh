#!/usr/bin/env bash
# The window against a simulated dock: corvadock-sim in a port folder of its own, a Meridox
# package made by corvadock-pack, and the window opened with it chosen (unless files are given).
# The folder is removed when the window closes, on Ctrl+C, and when the terminal goes.
#   tools/gui.sh [FILE...]     (build/bin must have corvadock-upgrader, corvadock-sim, corvadock-pack)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"

source "$root/tools/work-folder.sh"
work_folder corvadock-gui

"$bin/corvadock-sim" --port-dir "$work/ports" &
sim_pid=$!
for _ in $(seq 50); do [ -n "$(ls -A "$work/ports" 2>/dev/null)" ] && break; sleep 0.1; done
if [ -z "$(ls -A "$work/ports" 2>/dev/null)" ]; then
  echo "./run gui: the simulator made no port in $work/ports" >&2
  exit 1
fi
# A Meridox package (module, bootloader, stack) the simulated dock takes.
if ! "$bin/corvadock-pack" sample "$work/firmware" >/dev/null; then
  echo "./run gui: corvadock-pack could not make the firmware package in $work/firmware" >&2
  exit 1
fi
package="$work/firmware/meridox.cbz"
echo "Simulated dock in $work/ports; firmware package: $package"
echo "Press START (or choose another file first)."
if [ $# -eq 0 ]; then set -- "$package"; fi
# Not exec'd: the script stays to remove the folder. The window gets Ctrl+C itself (one process
# group), and the trap above tidies up after it.
CORVADOCK_PORT_DIR="$work/ports" "$bin/corvadock-upgrader" "$@"
