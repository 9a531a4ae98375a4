#!/usr/bin/env bash
# Runs a Windows program under wine, quietly: CTest's emulator for the Windows build.
# WINEPREFIX comes from the caller (tools/windows-test.sh makes a private one).
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
