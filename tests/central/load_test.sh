#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Many servers' cron runs in the same minute against one central database:
# 200 runs of the real binary started at once against the private PostgreSQL
# and MariaDB servers of tests/servers/start.sh (their env file sourced),
# with an account that may hold 10 connections (a role's CONNECTION LIMIT,
# MAX_USER_CONNECTIONS), and the same 200 through a PgBouncer in transaction
# pooling with a pool of 10 in front of the PostgreSQL server.  Every run must
# end with status 0 and the bytes of the same report run alone, none may take
# longer than its --timeout, each server must have refused some attempts for
# the account's limit (otherwise the limit was never reached), and afterwards
# no connection of the account is left on the server (through PgBouncer: no
# client left in the pooler, its server connections idle, none left once it
# stops).
#
# Usage: load_test.sh ZELKVIEW ZV_GENDB
# With ZV_OPTIMISED_BUILD_DIR (set by scripts/test.sh) the binary of that
# optimised build runs instead of ZELKVIEW.  The test build is
# a Debug build with sanitizers, whose runs cost about 13 times the CPU of an
# optimised one's, so that with it the test mostly measures the sanitizers;
# it passes with it too, slower and with a longer time-out (see below).
# Needs root (scripts/zv-sandbox.sh); exits 77 (skipped) without root or
# without servers, unless ZV_REQUIRE_SERVERS=1.
set -euo pipefail

if [[ -n ${ZV_OPTIMISED_BUILD_DIR:-} ]]; then
  zelkview=$(realpath "$ZV_OPTIMISED_BUILD_DIR/zelkview")
else
  zelkview=$(realpath "$1")
fi
gendb=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)

skip() {
  echo "load_test: $1; skipped" >&2
  [[ ${ZV_REQUIRE_SERVERS:-0} == 1 && $2 == servers ]] && exit 1
  exit 77
}
[[ $(id -u) -eq 0 ]] && unshare --mount true 2>/dev/null || skip "needs root and mount namespaces" root
[[ -n ${ZV_TEST_PG_PORT:-} && -n ${ZV_TEST_MYSQL_PORT:-} ]] || skip "no test servers" servers
command -v pgbouncer >/dev/null || skip "pgbouncer not installed" servers

runs=200
limit=10
# The time-out every run gets: what a cron job would give its runs, with
# room for a busy machine.  The 200 runs and the servers share the machine's
# cores.  Figures on two cores shared with other builds: an optimised
# binary's slowest run ended after 38 to 45 s on PostgreSQL (the server
# refused 430 to 590 attempts over the role's limit first), 9 to 14 s on
# MariaDB and 17 to 25 s through PgBouncer; the sanitizer build's, with 200
# sanitizer processes starting together, after 375 s, 113 s and 87 s.  A run
# that waits past its time-out fails the test.
if readelf -d "$zelkview" 2>/dev/null | grep -q 'NEEDED.*libasan'; then
  timeout=${ZV_LOAD_TIMEOUT:-900}
else
  timeout=${ZV_LOAD_TIMEOUT:-120}
fi
account=zvload_$$
db=zv_load_$$
pw=$ZV_TEST_DB_PASSWORD
export TZ=UTC LC_ALL=C.UTF-8
# A short report of 10 containers over 10 minutes: the load is in the
# connections, not in the statements.
report=(--from "2025-12-15 23:50" --to "2025-12-16 00:00" --timeout "$timeout")

work=$(mktemp -d /tmp/zv-load.XXXXXX)
chmod 755 "$work"
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
pg_admin() { runuser -u postgres -- "$pg_bin/psql" -X -q -At -h "$ZV_TEST_PG_SOCKET_DIR" -p "$ZV_TEST_PG_PORT" -U postgres "$@"; }
my_admin() { mariadb --no-defaults -S "$ZV_TEST_MYSQL_SOCKET" -uroot -N -B "$@"; }
stop_bouncer() {
  local pid
  [[ -f $work/bouncer/pgbouncer.pid ]] || return 0
  pid=$(cat "$work/bouncer/pgbouncer.pid")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
# The general log of the MariaDB server, on for the mysql target's runs only,
# then set back as it was.
my_log=$(dirname "$ZV_TEST_MYSQL_SOCKET")/zv-load-$$.log
read -r my_log_was my_log_file_was < <(my_admin -e "SELECT @@general_log, @@general_log_file")
my_general_log_off() {
  my_admin -e "SET GLOBAL general_log = $my_log_was; SET GLOBAL general_log_file = '$my_log_file_was'"
}
cleanup() {
  my_general_log_off || true
  rm -f "$my_log"
  stop_bouncer || true
  pg_admin -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "DROP ROLE IF EXISTS $account" || true
  my_admin -e "DROP DATABASE IF EXISTS $db; DROP USER IF EXISTS '$account'@'127.0.0.1'" || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

sql_pw=${pw//\'/\'\'}
pg_admin -d postgres -c "CREATE DATABASE $db OWNER $ZV_TEST_DB_USER" \
  -c "CREATE ROLE $account LOGIN CONNECTION LIMIT $limit PASSWORD '$sql_pw'"
my_admin -e "CREATE DATABASE $db; GRANT ALL ON $db.* TO '$ZV_TEST_DB_USER'@'127.0.0.1';
  CREATE USER '$account'@'127.0.0.1' IDENTIFIED BY '$sql_pw' WITH MAX_USER_CONNECTIONS $limit;
  GRANT SELECT ON $db.* TO '$account'@'127.0.0.1'"
"$gendb" --postgres "$ZV_TEST_DB_USER:$pw@127.0.0.1:$ZV_TEST_PG_PORT/$db" --seed 3 --containers 10 \
  --days 1 --end 1765886400 2>/dev/null
"$gendb" --mysql "$ZV_TEST_DB_USER:$pw@127.0.0.1:$ZV_TEST_MYSQL_PORT/$db" --seed 3 --containers 10 \
  --days 1 --end 1765886400 2>/dev/null
pg_admin -d "$db" -c "GRANT SELECT ON ALL TABLES IN SCHEMA public TO $account"

# PgBouncer in transaction pooling, 10 server connections for the account;
# the account may read the pooler's figures (SHOW CLIENTS, SHOW SERVERS).
bouncer=$work/bouncer
mkdir -p "$bouncer"
secret=$(pg_admin -d postgres -c "SELECT rolpassword FROM pg_authid WHERE rolname = '$account'")
printf '"%s" "%s"\n' "$account" "$secret" >"$bouncer/userlist.txt"
# shellcheck source=tests/servers/ports.sh
source "$root/tests/servers/ports.sh"
# Started on another port when its port was taken before it bound it; the
# runs begin once it listens.
bouncer_start() {
  cat >"$bouncer/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$ZV_TEST_PG_PORT

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $1
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $bouncer/userlist.txt
stats_users = $account
pool_mode = transaction
default_pool_size = $limit
max_client_conn = 1000
pidfile = $bouncer/pgbouncer.pid
logfile = $bouncer/pgbouncer.log
INI
  chown -R postgres: "$bouncer"
  chmod 600 "$bouncer/userlist.txt"
  pgbouncer_up "$bouncer/pgbouncer.ini" "$bouncer/pgbouncer.log"
}
start_on_free_port "load_test: PgBouncer" "$bouncer/pgbouncer.log" bouncer_start
bouncer_port=$started_port

config() {  # config NAME TYPE PORT
  printf 'db_type=%s\nconnect_string=%s:%s@127.0.0.1:%s/%s\nserver_id=localhost\n' \
    "$2" "$account" "$pw" "$3" "$db" >"$work/$1.conf"
}
config postgresql postgresql "$ZV_TEST_PG_PORT"
config mysql mysql "$ZV_TEST_MYSQL_PORT"
config pgbouncer postgresql "$bouncer_port"

# Connections of the account on the server: all of them, or those that are
# not idle (a statement or a transaction left open).
pg_connections() {
  pg_admin -d postgres -c "SELECT count(*) FROM pg_stat_activity WHERE usename = '$account' $1"
}
my_connections() {
  my_admin -e "SELECT count(*) FROM information_schema.PROCESSLIST WHERE USER = '$account'"
}
# wait_for_zero NAME COMMAND...: a server notices a client's end a moment
# after the process exits, so this waits up to 10 s for COMMAND to print 0.
wait_for_zero() {
  local name=$1 left
  shift
  for _ in $(seq 1 100); do
    left=$("$@")
    [[ $left == 0 ]] && return 0
    sleep 0.1
  done
  fail "$name: $left connections of the account left on the server"
}

echo "load_test: $runs runs at once of $zelkview, each with --timeout $timeout"
for target in postgresql mysql pgbouncer; do
  conf=$work/$target.conf
  status=0
  "$root/scripts/zv-sandbox.sh" --config "$conf" -- "$zelkview" "${report[@]}" \
    >"$work/$target.expected" 2>"$work/$target.err" || status=$?
  [[ $status == 0 ]] && grep -q '┌' "$work/$target.expected" ||
    { fail "$target: the report alone: status $status: $(cat "$work/$target.err")"; continue; }
  refused_before=$(grep -c "too many connections for role \"$account\"" "$ZV_TEST_PG_SOCKET_DIR/server.log" || true)
  # MariaDB logs no refusal and counts none in USER_STATISTICS, but its
  # general log has a Connect line for every attempt, refused or not.
  [[ $target == mysql ]] && my_admin -e "SET GLOBAL general_log_file = '$my_log'; SET GLOBAL general_log = 1"
  result=$("$root/scripts/zv-sandbox.sh" --config "$conf" -- \
    python3 "$root/tests/central/run_at_once.py" "$runs" "$work/$target.expected" "$timeout" -- \
    "$zelkview" "${report[@]}") || fail "$target: some runs failed"
  echo "$target: $result"
  if [[ $target == mysql ]]; then
    my_general_log_off
    attempts=$(grep -c "Connect[[:space:]]*$account@" "$my_log" || true)
    echo "$target: the server refused $((attempts - runs)) connections for the account's limit"
    ((attempts > runs)) || fail "$target: no run was refused a connection, the account's limit was never reached"
  else
    refused=$(grep -c "too many connections for role \"$account\"" "$ZV_TEST_PG_SOCKET_DIR/server.log" || true)
    echo "$target: the server refused $((refused - refused_before)) connections for the account's limit"
    # Runs started at once go over the limit: otherwise nothing was tested.
    [[ $target == pgbouncer ]] || ((refused > refused_before)) ||
      fail "$target: no run was refused a connection, the account's limit was never reached"
  fi
  case $target in
    postgresql) wait_for_zero "$target" pg_connections "" ;;
    mysql) wait_for_zero "$target" my_connections ;;
    pgbouncer)
      clients=$(PGPASSWORD=$pw "$pg_bin/psql" -X -At -h 127.0.0.1 -p "$bouncer_port" -U "$account" \
        -d pgbouncer -c "SHOW CLIENTS" | grep -c "^C|$account|$db|" || true)
      [[ $clients == 0 ]] || fail "pgbouncer: $clients clients of the runs left in the pooler"
      busy=$(pg_connections "AND state <> 'idle'")
      [[ $busy == 0 ]] || fail "pgbouncer: $busy server connections of the account not idle"
      kept=$(pg_connections "")
      ((kept <= limit)) || fail "pgbouncer: $kept server connections, more than the pool's $limit"
      stop_bouncer
      wait_for_zero "$target after the pooler stopped" pg_connections ""
      ;;
  esac
done

if ((failures > 0)); then
  echo "load_test: $failures failures" >&2
  exit 1
fi
echo "load_test: all passed"
