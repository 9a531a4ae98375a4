#!/usr/bin/env bash
# The installer under wine: a silent install puts the programs under Program Files with their
# Start-menu folder, the installed corvadock-cli.exe runs, and the silent uninstall removes it all;
# installed into a folder of the user's choosing below an empty folder that was there before, the
# uninstall leaves that folder; an upgrade over an installed version keeps the user's settings
# and logs, and so does the uninstall.
# Needs WINEPREFIX with a running wineserver (tools/windows-test.sh) and ./run windows's installer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:?run through tools/windows-test.sh}"
setup=$(ls "$root"/build/windows/dist/*-setup.exe)
company="$WINEPREFIX/drive_c/Program Files/ULVO"
dir="$company/CorvaDock Upgrader"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/CorvaDock+ Meridox Upgrader"
settings='HKCU\Software\ULVO\CorvaDockUpgrader\DEVELOPMENT'
export WINEDEBUG=-all
fail() { echo "$*"; exit 1; }

install() {  # [folder]
  local args=(/S)
  [ -n "${1:-}" ] && args+=("/D=$1")
  wine "$setup" "${args[@]}" </dev/null >/dev/null 2>&1
}
# The uninstaller runs from a copy of itself and returns at once: wait for its work.
uninstall() {  # unix folder of the installation
  wine "$1/uninstall.exe" /S </dev/null >/dev/null 2>&1
  for _ in $(seq 1 100); do [ -e "$1" ] || [ -e "$menu" ] || break; sleep 0.2; done
}
wait_installed() { for _ in $(seq 1 50); do [ -f "$1/uninstall.exe" ] && break; sleep 0.2; done; }

install
wait_installed "$dir"
[ -f "$dir/corvadock-cli.exe" ] || fail "corvadock-cli.exe not installed"
[ -f "$menu/CorvaDock command line.lnk" ] && [ -f "$menu/Uninstall.lnk" ] || fail "no Start-menu entries"
version=$(wine "C:\\Program Files\\ULVO\\CorvaDock Upgrader\\corvadock-cli.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = 0.0.8 ] || fail "the installed program says '$version'"
echo "installed: $(ls "$dir" | tr '\n' ' ')"
uninstall "$dir"
[ ! -e "$dir" ] && [ ! -e "$menu" ] && [ ! -e "$company" ] || fail "the uninstaller left $(ls "$company" "$menu" 2>&1 | tr '\n' ' ')"
echo "uninstalled"

# A folder of the user's below an empty folder that was there before.
chosen="$WINEPREFIX/drive_c/Tools/Empty"
mkdir -p "$chosen"
install 'C:\Tools\Empty\CorvaDock'
wait_installed "$chosen/CorvaDock"
[ -f "$chosen/CorvaDock/corvadock-cli.exe" ] || fail "not installed into the chosen folder"
uninstall "$chosen/CorvaDock"
[ ! -e "$chosen/CorvaDock" ] || fail "the uninstaller left $(ls "$chosen/CorvaDock" | tr '\n' ' ')"
[ -d "$chosen" ] || fail "the uninstaller removed C:\\Tools\\Empty, which was there before"
echo "chosen folder: C:\\Tools\\Empty kept"
rm -rf "$WINEPREFIX/drive_c/Tools"

# An upgrade over an installed version: the user's settings and logs stay, through the uninstall too.
install
wait_installed "$dir"
wine reg add "$settings" /v DEV /t REG_DWORD /d 1 /f >/dev/null 2>&1 </dev/null
logs="$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null </dev/null | tr -d '\r')\\corvadock-upgrader"
unix_logs=$(winepath -u "$logs" 2>/dev/null)
mkdir -p "$unix_logs"
echo kept >"$unix_logs/upgrader-20261215-120000-000-1.log"
# As an older version left it: no record of the folders it made.
wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvaDockUpgrader' /v CreatedFolders /f \
  >/dev/null 2>&1 </dev/null || true
rm -f "$dir/uninstall.exe"
install
wait_installed "$dir"
dev=$(wine reg query "$settings" /v DEV </dev/null 2>/dev/null | tr -d '\r' | awk '$1 == "DEV" { print $3 }')
[ "$dev" = 0x1 ] || fail "the upgrade lost the settings (DEV '$dev')"
[ -f "$unix_logs/upgrader-20261215-120000-000-1.log" ] || fail "the upgrade removed the logs"
uninstall "$dir"
[ ! -e "$dir" ] && [ ! -e "$company" ] || fail "the uninstaller after the upgrade left $(ls "$company" 2>&1 | tr '\n' ' ')"
dev=$(wine reg query "$settings" /v DEV </dev/null 2>/dev/null | tr -d '\r' | awk '$1 == "DEV" { print $3 }')
[ "$dev" = 0x1 ] || fail "the uninstaller removed the settings"
[ -f "$unix_logs/upgrader-20261215-120000-000-1.log" ] || fail "the uninstaller removed the logs"
wine reg delete 'HKCU\Software\ULVO' /f >/dev/null 2>&1 </dev/null || true
rm -f "$unix_logs/upgrader-20261215-120000-000-1.log"
echo "upgrade: settings and logs kept"
