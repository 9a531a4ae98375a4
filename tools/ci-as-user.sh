#!/usr/bin/env bash
# Runs one of the project's commands as a user who is not root, as CI does with `./run demo` and
# `./run test` after root's own `./run test`. Root opens a port another program holds
# exclusively, reads every file and writes every folder, so what only other users meet stays
# hidden from a CI that runs as root alone. The user is made when missing and owns the build tree
# (the command configures it again, the tests write their home and ctest its logs there); the
# command runs with a clean environment of that user's own (its home, no root's variables but CI).
#   tools/ci-as-user.sh USER COMMAND...     (as root, after ./run test; e.g. corva-ci ./run demo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: tools/ci-as-user.sh USER COMMAND..." >&2
  exit 2
fi
user=$1
shift

if [ "$(id -u)" -ne 0 ]; then
  echo "ci-as-user: run as root (it makes the user and hands it the build tree)" >&2
  exit 2
fi
if [ ! -f "$root/build/default/CTestTestfile.cmake" ]; then
  echo "ci-as-user: no build tree in $root/build/default: run ./run test first" >&2
  exit 2
fi
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)

# The user reads the source and owns the build tree (the demo configures it again, the tests
# write their home and ctest its logs there). A clone in a folder the user cannot enter (under
# /root, say) gets only the right to pass through the folders above it, not to list them.
chown -R "$user:" "$root/build/default" "$root/build/bin"
dir=$root
while [ "$dir" != / ]; do
  dir=$(dirname "$dir")
  if ! runuser -u "$user" -- test -x "$dir"; then
    echo "ci-as-user: $user may now pass through $dir (chmod o+x)"
    chmod o+x "$dir"
  fi
done

as_user() {
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" \
    LANG=C.UTF-8 CI="${CI:-}" TMPDIR=/tmp "$@"
}

echo "== as $user: $*"
cd "$root"
as_user "$@"
