#!/usr/bin/env bash
# Runs a window test on a private X server (Xvfb) with Qt's xcb platform, where keys typed with
# xdotool (XTEST) reach the window as a keyboard's do. No window manager: the test gives its window
# the X input focus itself. Exit 77 (skipped) when Xvfb or xdotool is not installed.
#   tests/ui/x-session.sh TEST-PROGRAM [ARGUMENTS]
set -euo pipefail
missing=()
command -v xvfb-run >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: not installed: ${missing[*]} (tools/install-deps.sh installs them)"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
