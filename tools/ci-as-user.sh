#!/usr/bin/env bash
# CI's second pass, as a user who is not root: `./run demo`, then the suite (ctest on the tree
# `./run test` built) with a private PostgreSQL server of that user's own. Root opens a port
# another program holds exclusively, reads every file and writes every folder, so what only other
# users meet stays hidden from a CI that runs as root alone.
#   tools/ci-as-user.sh [USER]     (as root, after ./run test; USER: corva-ci, made when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
user=${1:-corva-ci}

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

echo "== ./run demo as $user"
as_user bash -c "cd '$root' && ./run demo"

echo "== the suite as $user"
as_user bash -c "cd '$root' && eval \"\$(tools/test-postgres.sh start)\" &&
  trap 'tools/test-postgres.sh stop \"\$CORVA_TEST_PG_DIR\"' EXIT && ctest --preset default"
