#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests and the benchmark, reachable only on a Unix socket
# in its own folder.
#   scripts/pg-cluster.sh start DIR   makes and starts it; prints the connection string
#   scripts/pg-cluster.sh stop DIR    stops it and removes DIR
#   scripts/pg-cluster.sh down DIR    stops the server, keeping the cluster (a server gone away)
#   scripts/pg-cluster.sh up DIR      starts it again
# The server refuses to run as root: as root, the cluster belongs to the "postgres" user.
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/pg_ctl" ] || { echo "PostgreSQL server not installed (apt-get install postgresql)" >&2; exit 1; }
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
start_server() {
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start
}
case $cmd in
  start)
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C >"$dir/initdb.log"
    # One role must give a password even here, so the password prompt is tested against a real server.
    sed -i '1i local all qll_password_check scram-sha-256' "$dir/data/pg_hba.conf"
    start_server
    as_owner "$bin/createdb" -h "$dir" -U postgres qll_test
    echo "Provider=PostgreSQL;Host=$dir;Database=qll_test;User ID=postgres"
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -s stop || true; fi
    rm -rf "$dir"
    ;;
  down) as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -s stop ;;
  up) start_server ;;
  *) echo "usage: $0 start|stop|down|up DIR" >&2; exit 2 ;;
esac
