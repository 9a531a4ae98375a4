#!/usr/bin/env bash
# Runs a window test as a screen reader meets the window: a private X server, a private D-Bus
# session whose accessibility bus and registry (at-spi2-core's) start on demand, and the window
# on xcb with Qt's AT-SPI bridge on. Exit 77 (skipped) when those are not installed.
#   tests/ui/atspi-session.sh TEST-PROGRAM [ARGUMENTS]
set -euo pipefail
missing=()
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || missing+=(gir1.2-atspi-2.0)
command -v dbus-run-session >/dev/null || missing+=(dbus-daemon)
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi2-core)
command -v xvfb-run >/dev/null || missing+=(xvfb)
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: not installed: ${missing[*]} (tools/install-deps.sh installs them)"
  exit 77
fi
export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Inside the session: the accessibility bus started before the program, which then finds it at
# once. The session bus says nothing of its own file-descriptor limit to the test's output.
if [ "${1:-}" = "--in-session" ]; then
  shift
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$0" --in-session "$@" \
  2> >(grep -v -e 'Failed to set fd limit' -e 'Activating service' -e 'Successfully activated' >&2)
