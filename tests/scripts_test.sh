#!/usr/bin/env bash
# The project's scripts leave nothing behind and touch nothing of the user's:
#   tools/gui.sh      Ctrl+C in the window's terminal removes its folder and stops its simulator;
#   tools/demo.sh     the demo's settings, run history and logs stay in its own folder, removed at
#                     the end: a home given to it stays empty, and it says so;
#   corvadock-pack sample DIR   makes DIR when it is not there.
#   tests/scripts_test.sh SOURCE_DIR BIN_DIR [--no-demo]
set -euo pipefail
source_dir=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
demo=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-scripts.XXXXXX")
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# tools/gui.sh, offscreen, in a session of its own so that Ctrl+C reaches its whole group as a
# terminal's would.
if [ -x "$bin/corvadock-upgrader" ]; then
  mkdir -p "$work/gui-tmp"
  mkdir -m 0700 "$work/gui-runtime"  # a desktop session's, which Qt would otherwise make in TMPDIR
  TMPDIR="$work/gui-tmp" XDG_RUNTIME_DIR="$work/gui-runtime" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/gui-config" XDG_STATE_HOME="$work/gui-state" \
    python3 -c 'import os, signal, sys
# A job started with & by a script ignores SIGINT; a terminal'"'"'s foreground job does not.
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$source_dir/tools/gui.sh" >"$work/gui.out" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 100); do grep -q 'Press START' "$work/gui.out" 2>/dev/null && break; sleep 0.1; done
  grep -q 'Press START' "$work/gui.out" || fail "tools/gui.sh did not start: $(cat "$work/gui.out")"
  sleep 0.5  # the window up
  kill -INT -- "-$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "tools/gui.sh still runs 10 s after Ctrl+C"; fi
  wait "$pid" 2>/dev/null || true
  pid=""
  left=$(ls -A "$work/gui-tmp")
  [ -z "$left" ] || fail "tools/gui.sh left $left in its temporary folder after Ctrl+C"
  pgrep -f "corvadock-sim --port-dir $work/gui-tmp" >/dev/null && fail "the simulator of tools/gui.sh still runs"
else
  echo "no window built: tools/gui.sh not tried"
fi

# corvadock-pack sample into a folder that does not exist yet.
"$bin/corvadock-pack" sample "$work/new/sample" >/dev/null || fail "corvadock-pack sample could not make its folder"
[ -f "$work/new/sample/meridox.cbz" ] || fail "corvadock-pack sample made no meridox.cbz in a new folder"

# The demo with a home of its own: nothing may appear in it.
if [ "$demo" != --no-demo ]; then
  mkdir -p "$work/home" "$work/demo-tmp"
  mkdir -m 0700 "$work/demo-runtime"  # the session's, where the programs keep their run folders
  if ! env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u CORVADOCK_HISTORY_DB HOME="$work/home" TMPDIR="$work/demo-tmp" \
       XDG_RUNTIME_DIR="$work/demo-runtime" \
       "$source_dir/tools/demo.sh" >"$work/demo.out" 2>&1 </dev/null; then
    fail "tools/demo.sh failed: $(tail -5 "$work/demo.out")"
  fi
  grep -q 'keeps its settings, run history and logs in' "$work/demo.out" || fail "the demo does not say where it keeps its state"
  left=$(cd "$work/home" && find . -mindepth 1 | head -5)
  [ -z "$left" ] || fail "the demo wrote into the user's home: $left"
  left=$(ls -A "$work/demo-tmp" "$work/demo-runtime" | grep -v ':$' | sed '/^$/d' || true)
  [ -z "$left" ] || fail "the demo left $left behind"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts: all checks passed"
