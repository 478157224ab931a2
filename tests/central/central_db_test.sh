#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The central database in production, on the real binary against the private
# PostgreSQL and MariaDB servers of tests/servers/start.sh (their env file
# sourced) and those tests/servers/start_central.sh starts around them:
# --timeout cancels a statement blocked by a lock on the server and leaves
# nothing of the run there, a listener that accepts and never answers ends at
# the time-out, a run whose account has no connection left waits for one, a
# refused login is not retried; every report gives the same bytes through
# PgBouncer in transaction pooling, on a PostgreSQL hot standby and on a
# read-only MariaDB replica; and the db_ssl_mode / db_ssl_ca modes.
#
# Usage: central_db_test.sh ZELKVIEW ZV_GENDB
# Needs root (scripts/zv-sandbox.sh); exits 77 (skipped) without root or
# without servers, unless ZV_REQUIRE_SERVERS=1.
set -euo pipefail

zelkview=$(realpath "$1")
gendb=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)

skip() {
  echo "central_db_test: $1; skipped" >&2
  [[ ${ZV_REQUIRE_SERVERS:-0} == 1 && $2 == servers ]] && exit 1
  exit 77
}
[[ $(id -u) -eq 0 ]] && unshare --mount true 2>/dev/null || skip "needs root and mount namespaces" root
[[ -n ${ZV_TEST_PG_PORT:-} && -n ${ZV_TEST_MYSQL_PORT:-} ]] || skip "no test servers" servers

work=$(mktemp -d /tmp/zv-central.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  bash "$root/tests/servers/start_central.sh" --stop "$work/servers" || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

export TZ=UTC LC_ALL=C.UTF-8
pw=$ZV_TEST_DB_PASSWORD
db=zv_central_$$
report=(--from "2025-12-15 00:00" --to "2025-12-16 00:00")

pg_admin() { runuser -u postgres -- psql -X -q -At -h "$ZV_TEST_PG_SOCKET_DIR" -p "$ZV_TEST_PG_PORT" -U postgres "$@"; }
my_admin() { mariadb --no-defaults -S "$ZV_TEST_MYSQL_SOCKET" -uroot -N -B "$@"; }
# A session of the test account on `db`, in the background, for locks and for
# taking the account's last connection.
pg_session() { PGPASSWORD=$pw psql -X -q -h 127.0.0.1 -p "$ZV_TEST_PG_PORT" -U "$1" -d "$db" -c "$2" >/dev/null 2>&1; }
my_session() { mariadb --no-defaults -h 127.0.0.1 -P "$ZV_TEST_MYSQL_PORT" -u "$1" -p"$pw" "$db" -e "$2" >/dev/null 2>&1; }

pg_admin -d postgres -c "CREATE DATABASE $db OWNER $ZV_TEST_DB_USER"
my_admin -e "CREATE DATABASE $db; GRANT ALL ON $db.* TO '$ZV_TEST_DB_USER'@'127.0.0.1'"
"$gendb" --postgres "$ZV_TEST_DB_USER:$pw@127.0.0.1:$ZV_TEST_PG_PORT/$db" --seed 1 --containers 20 \
  --days 1 --end 1765886400 2>/dev/null
"$gendb" --mysql "$ZV_TEST_DB_USER:$pw@127.0.0.1:$ZV_TEST_MYSQL_PORT/$db" --seed 1 --containers 20 \
  --days 1 --end 1765886400 2>/dev/null
pg_admin -d postgres -c "SET client_min_messages = warning" -c "DROP ROLE IF EXISTS zvlimited" \
  -c "CREATE ROLE zvlimited LOGIN CONNECTION LIMIT 1 PASSWORD '${pw//\'/\'\'}'" \
  -c "GRANT ALL ON DATABASE $db TO zvlimited"
pg_admin -d "$db" -c "GRANT SELECT ON ALL TABLES IN SCHEMA public TO zvlimited"
my_admin -e "DROP USER IF EXISTS 'zvlimited'@'127.0.0.1';
  CREATE USER 'zvlimited'@'127.0.0.1' IDENTIFIED BY '${pw//\'/\'\'}' WITH MAX_USER_CONNECTIONS 1;
  GRANT SELECT ON $db.* TO 'zvlimited'@'127.0.0.1'"
trap 'cleanup; pg_admin -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "DROP ROLE IF EXISTS zvlimited" || true; my_admin -e "DROP DATABASE IF EXISTS $db; DROP USER IF EXISTS '"'"'zvlimited'"'"'@'"'"'127.0.0.1'"'"'" || true' EXIT

# config BACKEND USER [PORT]: a configuration file for the account.
config() {
  local type=postgresql port=$ZV_TEST_PG_PORT
  [[ $1 == mysql ]] && type=mysql port=$ZV_TEST_MYSQL_PORT
  local file=$work/$1-$2-${3:-$port}.conf
  printf 'db_type=%s\nconnect_string=%s:%s@127.0.0.1:%s/%s\nserver_id=localhost\n' \
    "$type" "$2" "$pw" "${3:-$port}" "$db" >"$file"
  echo "$file"
}

# run CONFIG ARGS...: runs zelkview in the sandbox; sets out, err, status and
# seconds (wall time, the sandbox's own start included).
run() {
  local conf=$1 start end
  shift
  start=$(date +%s%N)
  status=0
  "$root/scripts/zv-sandbox.sh" --config "$conf" -- "$zelkview" "$@" >"$work/out" 2>"$work/err" ||
    status=$?
  end=$(date +%s%N)
  seconds=$(((end - start) / 1000000000))
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

expect() {  # expect NAME STATUS TEXT-IN-STDOUT-OR-STDERR MAX-SECONDS
  [[ $status == "$2" ]] || fail "$1: status $status, expected $2 ($err)"
  [[ "$out$err" == *"$3"* ]] || fail "$1: no \"$3\" in: $out$err"
  ((seconds <= $4)) || fail "$1: took $seconds s, at most $4 expected"
}

# Statements of the run still on the server: everything of `db` but the
# test's own sessions, which run pg_sleep / SLEEP.
pg_left() {
  pg_admin -d postgres -c "SELECT count(*) FROM pg_stat_activity WHERE datname = '$db'
    AND state <> 'idle' AND query NOT LIKE '%pg_sleep%' AND pid <> pg_backend_pid()"
}
my_left() {
  my_admin -e "SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = '$db'
    AND COMMAND <> 'Sleep' AND INFO NOT LIKE '%SLEEP%' AND ID <> CONNECTION_ID()"
}
# The statements of the run on the server that wait for the lock (a
# prepared statement's COMMAND is Execute on MariaDB), as ids to cancel.  A
# statement of the run before the blocked one may show for a moment; one
# cancelled then would let the run go on to the lock and wait there.
pg_running() {
  pg_admin -d postgres -c "SELECT pid FROM pg_stat_activity WHERE datname = '$db'
    AND state = 'active' AND wait_event_type = 'Lock' AND query NOT LIKE '%pg_sleep%'
    AND pid <> pg_backend_pid()"
}
my_running() {
  my_admin -e "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '$db'
    AND COMMAND <> 'Sleep' AND STATE LIKE 'Waiting for table%' AND INFO NOT LIKE '%SLEEP%'
    AND ID <> CONNECTION_ID()"
}

# sleeping BACKEND USER: true when a session of USER on `db` is inside its
# pg_sleep / SLEEP, past whatever it ran before (the lock it took).
sleeping() {
  if [[ $1 == pg ]]; then
    [[ $(pg_admin -d postgres -c "SELECT count(*) FROM pg_stat_activity WHERE datname = '$db'
      AND usename = '$2' AND wait_event = 'PgSleep'") != 0 ]]
  else
    [[ $(my_admin -e "SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = '$db'
      AND USER = '$2' AND STATE = 'User sleep'") != 0 ]]
  fi
}
# until_sleeping BACKEND USER: waits (at most 30 s) until `sleeping` is true.
# A fixed pause is not enough on a busy machine: the run that follows would
# find no lock, or a free connection.
until_sleeping() {
  for _ in $(seq 1 300); do
    sleeping "$1" "$2" && return 0
    sleep 0.1
  done
  fail "$1: the session of $2 never reached its sleep"
}
# until_none_left BACKEND: the number of the run's statements still on the
# server once it is 0, or after 10 s.  Cancelling a statement on the server
# (pg_cancel_backend, KILL QUERY) returns before the server has ended it.
until_none_left() {
  local left
  for _ in $(seq 1 100); do
    if [[ $1 == pg ]]; then left=$(pg_left); else left=$(my_left); fi
    [[ $left == 0 ]] && break
    sleep 0.1
  done
  echo "$left"
}

pg=$(config pg "$ZV_TEST_DB_USER")
my=$(config mysql "$ZV_TEST_DB_USER")

# The reference outputs, without a time-out.
run "$pg" "${report[@]}"
pg_expected=$out
[[ $status == 0 && $pg_expected == *┌* ]] || fail "PostgreSQL report without --timeout: $status $err"
run "$my" "${report[@]}"
[[ $status == 0 && $out == "$pg_expected" ]] || fail "MariaDB report without --timeout: $status $err"
run "$pg" "${report[@]}" --timeout 30
[[ $status == 0 && $out == "$pg_expected" ]] || fail "PostgreSQL report with --timeout: $status $err"

# ---- A statement blocked by a lock taken in another session ----
for backend in pg mysql; do
  if [[ $backend == pg ]]; then
    conf=$pg
    pg_session "$ZV_TEST_DB_USER" "BEGIN; LOCK TABLE korvana2_history, korvana2_history_x60 IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(20)" &
  else
    conf=$my
    my_session "$ZV_TEST_DB_USER" "LOCK TABLES korvana2_history WRITE, korvana2_history_x60 WRITE; SELECT SLEEP(20)" &
  fi
  locker=$!
  pids+=("$locker")
  until_sleeping "$backend" "$ZV_TEST_DB_USER"
  run "$conf" "${report[@]}" --timeout 2
  expect "$backend lock, report" 1 $'Failed to query history\n\nCaused by:\n    Database error: timed out after 2 s' 6
  [[ $out == "" ]] || fail "$backend lock, report: printed $out"
  run "$conf" "${report[@]}" --check --by-usage cpu --timeout 1
  expect "$backend lock, check" 3 "ZELK UNKNOWN - Failed to query history: Database error: timed out after 1 s" 5
  left=$(until_none_left "$backend")
  [[ $left == 0 ]] || fail "$backend lock: $left statements of the run left on the server"
  # Without a time-out, a statement the server's administrator cancels ends
  # the run with the server's reason.
  "$root/scripts/zv-sandbox.sh" --config "$conf" -- "$zelkview" "${report[@]}" \
    >"$work/cancelled.out" 2>"$work/cancelled.err" &
  runner=$!
  pids+=("$runner")
  ids=""
  for _ in $(seq 1 100); do
    ids=$([[ $backend == pg ]] && pg_running || my_running)
    [[ -n $ids ]] && break
    sleep 0.1
  done
  [[ -n $ids ]] || fail "$backend lock: the run's statement never showed on the server"
  for id in $ids; do
    if [[ $backend == pg ]]; then
      pg_admin -d postgres -c "SELECT pg_cancel_backend($id)" >/dev/null
    else
      my_admin -e "KILL QUERY $id"
    fi
  done
  status=0
  wait "$runner" || status=$?
  out=$(cat "$work/cancelled.out") err=$(cat "$work/cancelled.err") seconds=0
  expect "$backend lock, cancelled" 1 "$([[ $backend == pg ]] &&
    echo 'Database error: ERROR:  canceling statement due to user request' ||
    echo 'Database error: Query execution was interrupted')" 0
  kill "$locker" 2>/dev/null || true
  if [[ $backend == pg ]]; then
    pg_admin -d postgres -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '$db' AND query LIKE '%pg_sleep%' AND pid <> pg_backend_pid()" >/dev/null
  else
    for id in $(my_admin -e "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SLEEP(20)%' AND ID <> CONNECTION_ID()"); do
      my_admin -e "KILL $id" || true
    done
  fi
  wait "$locker" 2>/dev/null || true
done

# ---- A listener that accepts connections and never answers ----
python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    held.append(s.accept()[0])
' "$work/silent.port" &
pids+=($!)
for _ in $(seq 1 100); do [[ -s $work/silent.port ]] && break; sleep 0.1; done
silent=$(cat "$work/silent.port")
for backend in pg mysql; do
  run "$(config "$backend" "$ZV_TEST_DB_USER" "$silent")" "${report[@]}" --timeout 2
  expect "$backend silent listener" 1 "Error: Database error: timed out after 2 s" 6
  run "$(config "$backend" "$ZV_TEST_DB_USER" "$silent")" --period 1h --check --by-fault any
  expect "$backend silent listener, check without --timeout" 3 "ZELK UNKNOWN - Database error: timed out after 10 s" 14
done

# ---- An account with no connection left waits until one is free ----
for backend in pg mysql; do
  if [[ $backend == pg ]]; then
    pg_session zvlimited "SELECT pg_sleep(4)" &
  else
    my_session zvlimited "SELECT SLEEP(4)" &
  fi
  holder=$!
  pids+=("$holder")
  until_sleeping "$backend" zvlimited
  run "$(config "$backend" zvlimited)" "${report[@]}"
  # The run got its connection only once the holder had let go of it: the
  # holder ended before the run did.
  sleeping "$backend" zvlimited && fail "$backend limited account: ended while the holder slept"
  wait "$holder" || fail "$backend: the session holding the last connection failed"
  [[ $status == 0 && $out == "$pg_expected" ]] || fail "$backend limited account: $status $err"
  ((seconds >= 1)) || fail "$backend limited account: did not wait ($seconds s)"
  # Within a time-out shorter than the wait, the refusal is the answer.
  if [[ $backend == pg ]]; then pg_session zvlimited "SELECT pg_sleep(6)" & else my_session zvlimited "SELECT SLEEP(6)" & fi
  holder=$!
  pids+=("$holder")
  until_sleeping "$backend" zvlimited
  run "$(config "$backend" zvlimited)" "${report[@]}" --timeout 2
  expect "$backend limited account, time-out" 1 \
    "$([[ $backend == pg ]] && echo 'too many connections for role' || echo "has exceeded the 'max_user_connections' resource")" 6
  wait "$holder" || true
done

# ---- A wrong password is never retried ----
for backend in pg mysql; do
  conf=$work/wrong-password.conf
  sed "s/:$(printf '%s' "$pw" | sed 's/[^^]/[&]/g; s/\^/\\^/g')@/:wrong@/" \
    "$(config "$backend" "$ZV_TEST_DB_USER")" >"$conf"
  run "$conf" "${report[@]}" --timeout 20
  grep -q ":wrong@" "$conf" || fail "$backend wrong password: the password was not replaced"
  # Retried, it would go on until the 20 s of its time-out had passed.
  expect "$backend wrong password" 1 "Error: Database error: " 10
done

# ---- Every report through PgBouncer, on the hot standby and on the replica ----
bash "$root/tests/servers/start_central.sh" "$work/servers" >"$work/servers.log" 2>&1 ||
  { cat "$work/servers.log" >&2; exit 1; }
# shellcheck disable=SC1091
source "$work/servers/env"
# The standby copied the primary before this test's database existed: it
# streams it since.  The MariaDB replica gets the data through its primary.
"$gendb" --mysql "$ZV_TEST_DB_USER:$pw@127.0.0.1:$ZV_TEST_MY_PRIMARY_PORT/zvtest" --seed 1 \
  --containers 20 --days 1 --end 1765886400 2>/dev/null
quell_rows="SELECT count(*) FROM korvana2_history_quell"
caught_up() {
  [[ $(runuser -u postgres -- psql -X -At -h "$work/servers/standby" -p "$ZV_TEST_PG_STANDBY_PORT" \
    -U postgres -d "$db" -c "$quell_rows" 2>/dev/null) == $(pg_admin -d "$db" -c "$quell_rows") ]] &&
    [[ $(mariadb --no-defaults -S "$ZV_TEST_MY_REPLICA_SOCKET" -uroot -N -B -e \
      "SELECT count(*) FROM zvtest.korvana2_history_quell" 2>/dev/null) == \
      $(mariadb --no-defaults -S "$ZV_TEST_MY_PRIMARY_SOCKET" -uroot -N -B -e \
        "SELECT count(*) FROM zvtest.korvana2_history_quell") ]]
}
for _ in $(seq 1 300); do caught_up && break; sleep 0.2; done
caught_up || fail "the replicas did not catch up"

bouncer=$(config pg "$ZV_TEST_DB_USER" "$ZV_TEST_PGBOUNCER_PORT")
standby=$(config pg "$ZV_TEST_DB_USER" "$ZV_TEST_PG_STANDBY_PORT")
replica=$work/replica.conf
printf 'db_type=mysql\nconnect_string=%s:%s@127.0.0.1:%s/zvtest\nserver_id=localhost\n' \
  "$ZV_TEST_DB_USER" "$pw" "$ZV_TEST_MY_REPLICA_PORT" >"$replica"
[[ $(mariadb --no-defaults -S "$ZV_TEST_MY_REPLICA_SOCKET" -uroot -N -B -e "SELECT @@read_only") == 1 ]] ||
  fail "the replica is not read_only"
[[ $(runuser -u postgres -- psql -X -At -h "$work/servers/standby" -p "$ZV_TEST_PG_STANDBY_PORT" \
  -U postgres -d postgres -c "SELECT pg_is_in_recovery()") == t ]] || fail "the standby is not in recovery"
extras=("" "--servers-info" "--servers-info --svg -" "--dbquell" "--id 1001 --time-unit 1h --json"
  "--by-usage cpu --check" "--openmetrics" "--show-columns ID,aCPU,pCPU,tPMem --csv" "--episodes"
  "--html -" "--all-servers --svg -" "--all-servers --dbquell")
for extra in "${extras[@]}"; do
  read -ra args <<<"$extra"
  run "$pg" "${report[@]}" "${args[@]}"
  expected=$out expected_status=$status
  [[ -n $expected ]] || fail "no output for: $extra"
  for target in bouncer standby replica my; do
    run "${!target}" "${report[@]}" "${args[@]}"
    [[ $status == "$expected_status" && $out == "$expected" ]] ||
      fail "$target, $extra: status $status, differs from PostgreSQL: $err"
  done
done
# No setting of the servers report outlives its transaction in the pool.
for _ in 1 2 3; do run "$bouncer" "${report[@]}" --servers-info; done
settings=$(PGPASSWORD=$pw psql -X -At -h 127.0.0.1 -p "$ZV_TEST_PGBOUNCER_PORT" -U "$ZV_TEST_DB_USER" -d "$db" \
  -c "SHOW enable_seqscan" -c "SHOW jit")
[[ $settings == $'on\non' ]] || fail "a setting outlived the servers report's transaction: $settings"

# ---- TLS ----
# tls_run NAME CONFIG-FILE MODE CA EXPECTED-STATUS TEXT
tls_run() {
  local conf=$work/tls.conf
  cp "$2" "$conf"
  printf 'db_ssl_mode=%s\n' "$3" >>"$conf"
  [[ -n $4 ]] && printf 'db_ssl_ca=%s\n' "$ZV_TEST_TLS_DIR/$4" >>"$conf"
  run "$conf" --period 1h --timeout 10
  expect "TLS $1 $3 ${4:-(no CA)}" "$5" "$6" 12
  [[ $err != *"$pw"* && $err != *"p@ss"* ]] || fail "TLS $1 $3: the password shows: $err"
}
nodata="No data found for the specified time period."
# Servers without TLS: prefer goes on in plain text, require fails.
tls_run "pg without TLS" "$pg" prefer "" 0 "$nodata"
tls_run "mysql without TLS" "$my" prefer "" 0 "$nodata"
tls_run "pg without TLS" "$pg" require "" 1 "server does not support SSL, but SSL was required"
tls_run "mysql without TLS" "$my" require "" 1 "SSL is required, but the server does not support it"
standby_local=$work/standby-localhost.conf
sed 's/@127\.0\.0\.1:/@localhost:/' "$standby" >"$standby_local"
replica_local=$work/replica-localhost.conf
sed 's/@127\.0\.0\.1:/@localhost:/' "$replica" >"$replica_local"
for target in standby standby_local replica replica_local; do
  conf=${!target}
  tls_run "$target" "$conf" disable "" 0 "$nodata"
  tls_run "$target" "$conf" require "" 0 "$nodata"
  tls_run "$target" "$conf" verify-ca ca.crt 0 "$nodata"
  tls_run "$target" "$conf" verify-full ca.crt 0 "$nodata"
  if [[ $target == standby* ]]; then
    tls_run "$target" "$conf" verify-ca other-ca-root.crt 1 "certificate verify failed"
    tls_run "$target" "$conf" verify-full other-ca-root.crt 1 "certificate verify failed"
  else
    tls_run "$target" "$conf" verify-ca other-ca-root.crt 1 "unable to get local issuer certificate"
    tls_run "$target" "$conf" verify-full other-ca-root.crt 1 "unable to get local issuer certificate"
  fi
done
# The servers now show a certificate of the CA for another name.
cp "$ZV_TEST_TLS_DIR/other-name.crt" "$work/servers/standby/good.crt"
cp "$ZV_TEST_TLS_DIR/other-name.key" "$work/servers/standby/good.key"
cp "$ZV_TEST_TLS_DIR/other-name.crt" "$work/servers/replica-tls/good.crt"
cp "$ZV_TEST_TLS_DIR/other-name.key" "$work/servers/replica-tls/good.key"
runuser -u postgres -- "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)/pg_ctl" \
  -D "$work/servers/standby/data" reload >/dev/null
mariadb --no-defaults -S "$ZV_TEST_MY_REPLICA_SOCKET" -uroot -e "FLUSH SSL"
# FLUSH SSL has loaded the new certificate when it returns; a reload of
# PostgreSQL only signals the server, which loads it a moment later.
fingerprint() { openssl x509 -noout -fingerprint -sha256 2>/dev/null; }
other_name=$(fingerprint <"$ZV_TEST_TLS_DIR/other-name.crt")
served() {
  [[ $(openssl s_client -starttls postgres -connect "127.0.0.1:$ZV_TEST_PG_STANDBY_PORT" \
    </dev/null 2>/dev/null | fingerprint) == "$other_name" ]]
}
for _ in $(seq 1 100); do served && break; sleep 0.1; done
served || fail "the standby does not show the certificate for another name"
tls_run "standby, other name" "$standby" verify-ca ca.crt 0 "$nodata"
tls_run "standby, other name" "$standby" verify-full ca.crt 1 \
  'server certificate for "db.other.test" (and 1 other name) does not match host name "127.0.0.1"'
tls_run "replica, other name" "$replica" verify-ca ca.crt 0 "$nodata"
tls_run "replica, other name" "$replica" verify-full ca.crt 1 \
  "TLS/SSL error: Validation of SSL server certificate failed"

if ((failures > 0)); then
  echo "central_db_test: $failures failures" >&2
  exit 1
fi
echo "central_db_test: all passed"
