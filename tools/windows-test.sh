#!/usr/bin/env bash
# Runs the Windows tests under wine: a fresh private wine prefix, one persistent wineserver for
# the whole run, the crash debugger off (a crashing test ends at once), then CTest on the Windows
# build. The serial-port test and the upgrade through a COM port reach Linux pseudo-terminals
# mapped as COM ports in the prefix (tools/windows-e2e.sh, tools/pty-peer.py).
# Arguments go to ctest (for example -R registry).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM

start=$(date +%s)
wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 </dev/null
# Wine's background services start with the first program; started here, they do not inherit
# (and hold open) CTest's output pipes.
wine cmd /c exit >/dev/null 2>&1 </dev/null
echo "wine prefix ready in $(( $(date +%s) - start )) s"

ctest --preset windows --timeout 600 "$@"
