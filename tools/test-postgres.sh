#!/usr/bin/env bash
# A private PostgreSQL server for the tests, from Debian's packages: its data folder in a fresh
# temporary folder, listening on 127.0.0.1 only, on a free port, with an account and a password
# made for this run. Run as root (CI is), the server runs as the postgres user.
#   eval "$(tools/test-postgres.sh start)"   starts it; prints the exports (CORVADOCK_TEST_PG_URL,
#                                            CORVA_TEST_PG_DIR) for the shell to take
#   tools/test-postgres.sh pause DIR         stops it, keeping its data; resume DIR starts it again
#   tools/test-postgres.sh stop DIR          stops it and removes DIR
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "test-postgres: no PostgreSQL server installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

serve() {
  as_server "$bin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 -o "$(cat "$1/options")" start >/dev/null \
    || { cat "$1/server.log" >&2; exit 1; }
}

case "${1:-}" in
  start)
    dir=$(mktemp -d /tmp/corva-pg.XXXXXX)
    chmod 0755 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$password" >"$dir/pw"
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir/pw"; fi
    chmod 0600 "$dir/pw"
    as_server "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
      --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    echo "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off" >"$dir/options"
    serve "$dir"
    # The tests' account may create tables in its own database and nothing more.
    as_server "$bin/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
      -c "CREATE ROLE corva LOGIN PASSWORD '$password'" \
      -c "CREATE DATABASE corva_test OWNER corva" >/dev/null
    echo "export CORVADOCK_TEST_PG_URL='postgresql://corva:$password@127.0.0.1:$port/corva_test'"
    echo "export CORVA_TEST_PG_DIR='$dir'"
    ;;
  pause)
    # Stops the server and keeps its data: a server that is down, for the tests of the outbox.
    as_server "$bin/pg_ctl" -D "${2:?test-postgres: pause DIR}/data" -m fast -w stop >/dev/null
    ;;
  resume)
    serve "${2:?test-postgres: resume DIR}"
    ;;
  stop)
    dir=${2:?test-postgres: stop DIR}
    [ -d "$dir/data" ] && as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start | stop DIR" >&2
    exit 2
    ;;
esac
