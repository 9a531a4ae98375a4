#!/usr/bin/env bash
# The installer under wine: a silent install puts the programs under Program Files with their
# Start-menu folder, the installed corvadock-cli.exe runs, and the silent uninstall removes it all.
# Needs WINEPREFIX with a running wineserver (tools/windows-test.sh) and ./run windows's installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:?run through tools/windows-test.sh}"
setup=$(ls "$root"/build/windows/dist/*-setup.exe)
dir="$WINEPREFIX/drive_c/Program Files/ULVO/CorvaDock Upgrader"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/CorvaDock+ Meridox Upgrader"
export WINEDEBUG=-all
fail() { echo "$*"; exit 1; }

wine "$setup" /S </dev/null >/dev/null 2>&1
for _ in $(seq 1 50); do [ -f "$dir/uninstall.exe" ] && break; sleep 0.2; done
[ -f "$dir/corvadock-cli.exe" ] || fail "corvadock-cli.exe not installed"
[ -f "$menu/CorvaDock command line.lnk" ] && [ -f "$menu/Uninstall.lnk" ] || fail "no Start-menu entries"
version=$(wine "C:\\Program Files\\ULVO\\CorvaDock Upgrader\\corvadock-cli.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 0.0.8 ] || fail "the installed program says '$version'"
echo "installed: $(ls "$dir" | tr '\n' ' ')"

# The uninstaller runs from a copy of itself and returns at once: wait for its work.
wine "$dir/uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 1 100); do [ -e "$dir" ] || [ -e "$menu" ] || break; sleep 0.2; done
[ ! -e "$dir" ] && [ ! -e "$menu" ] || fail "the uninstaller left $(ls "$dir" "$menu" 2>&1 | tr '\n' ' ')"
echo "uninstalled"
