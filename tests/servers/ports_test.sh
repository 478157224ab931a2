#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The private test servers come up when the port chosen for them is taken
# before they bind it: with the first try of every server pointed at a port
# this test holds (ZV_SERVERS_FIRST_PORT), start.sh and start_central.sh
# start all six servers on other ports, write those ports into their env
# files, and each server answers there; stop.sh and start_central.sh --stop
# end them all.
#
# Usage: ports_test.sh
# Needs root and the PostgreSQL, PgBouncer and MariaDB servers; exits 77
# (skipped) without them, unless ZV_REQUIRE_SERVERS=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
skip() {
  echo "ports_test: $1; skipped" >&2
  [[ ${ZV_REQUIRE_SERVERS:-0} == 1 && $2 == servers ]] && exit 1
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "needs root" root
ls /usr/lib/postgresql/*/bin/postgres >/dev/null 2>&1 || skip "no PostgreSQL server" servers
command -v pgbouncer >/dev/null || skip "no PgBouncer" servers
command -v mariadbd >/dev/null || command -v mysqld >/dev/null || skip "no MariaDB server" servers

work=$(mktemp -d /tmp/zv-ports.XXXXXX)
chmod 755 "$work"
holder=
cleanup() {
  bash "$root/tests/servers/start_central.sh" --stop "$work/central" >/dev/null 2>&1 || true
  bash "$root/tests/servers/stop.sh" "$work/servers" >/dev/null 2>&1 || true
  [[ -n $holder ]] && kill "$holder" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The port every server tries first: this test listens on it.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(600)
' "$work/taken" &
holder=$!
for _ in $(seq 1 100); do [[ -s $work/taken ]] && break; sleep 0.1; done
taken=$(cat "$work/taken")

ZV_SERVERS_FIRST_PORT=$taken bash "$root/tests/servers/start.sh" "$work/servers" \
  2>"$work/start.err" || { cat "$work/start.err" >&2; exit 1; }
# shellcheck disable=SC1091
source "$work/servers/env"
ZV_SERVERS_FIRST_PORT=$taken bash "$root/tests/servers/start_central.sh" "$work/central" \
  >"$work/central.out" 2>"$work/central.err" || { cat "$work/central.err" >&2; exit 1; }
# shellcheck disable=SC1091
source "$work/central/env"

# Each server said it moved on, once.
for name in "start.sh: PostgreSQL" "start.sh: MariaDB" "start_central.sh: PgBouncer" \
  "start_central.sh: PostgreSQL standby" "start_central.sh: MariaDB primary" \
  "start_central.sh: MariaDB replica"; do
  seen=$(cat "$work/start.err" "$work/central.err" |
    grep -c "^$name: port $taken was taken before the server bound it; trying another$" || true)
  [[ $seen == 1 ]] || fail "$name: $seen notices of the taken port"
done

ports=("$ZV_TEST_PG_PORT" "$ZV_TEST_MYSQL_PORT" "$ZV_TEST_PGBOUNCER_PORT"
  "$ZV_TEST_PG_STANDBY_PORT" "$ZV_TEST_MY_PRIMARY_PORT" "$ZV_TEST_MY_REPLICA_PORT")
[[ $(printf '%s\n' "${ports[@]}" "$taken" | sort -u | wc -l) == 7 ]] ||
  fail "the ports are not six others: ${ports[*]} (taken: $taken)"

# Each answers on its port, over TCP.
pw=$ZV_TEST_DB_PASSWORD
for port in "$ZV_TEST_PG_PORT" "$ZV_TEST_PGBOUNCER_PORT" "$ZV_TEST_PG_STANDBY_PORT"; do
  got=$(PGPASSWORD=$pw psql -X -At -h 127.0.0.1 -p "$port" -U "$ZV_TEST_DB_USER" -d "$ZV_TEST_DB_NAME" \
    -c "SELECT 40 + 2" 2>&1) || true
  [[ $got == 42 ]] || fail "PostgreSQL on port $port: $got"
done
for port in "$ZV_TEST_MYSQL_PORT" "$ZV_TEST_MY_PRIMARY_PORT"; do
  got=$(mariadb --no-defaults -h 127.0.0.1 -P "$port" -u "$ZV_TEST_DB_USER" -p"$pw" -N -B \
    -e "SELECT 40 + 2" 2>&1) || true
  [[ $got == 42 ]] || fail "MariaDB on port $port: $got"
done
# The replica has the primary's accounts once it has caught up.
got=
for _ in $(seq 1 100); do
  got=$(mariadb --no-defaults -h 127.0.0.1 -P "$ZV_TEST_MY_REPLICA_PORT" -u "$ZV_TEST_DB_USER" \
    -p"$pw" -N -B -e "SELECT 40 + 2" 2>&1) && break
  sleep 0.2
done
[[ $got == 42 ]] || fail "MariaDB replica on port $ZV_TEST_MY_REPLICA_PORT: $got"

# The stop scripts find every server by the pid files the start left.
bash "$root/tests/servers/start_central.sh" --stop "$work/central"
bash "$root/tests/servers/stop.sh" "$work/servers"
left=$(pgrep -f -- "$work/" | grep -vx "$holder" || true)
[[ -z $left ]] || fail "servers left running: $(ps -o pid=,args= -p "${left//$'\n'/,}")"

if ((failures > 0)); then
  cat "$work/start.err" "$work/central.err" >&2
  echo "ports_test: $failures failures" >&2
  exit 1
fi
echo "ports_test: all passed"
