# Sourced by the scripts that run a simulated dock for the user (tools/demo.sh, tools/gui.sh):
# `work_folder NAME` makes the script's own folder, $work, and the folder and the process in
# $sim_pid (when set) are gone when the script ends, on Ctrl+C, and when the terminal goes.
sim_pid=""
work=""
work_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
}
work_cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap work_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
