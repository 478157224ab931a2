#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts, under DIR, what the central-database tests need around the servers
# of tests/servers/start.sh (whose env file must be sourced), all on loopback:
#   - PgBouncer in transaction pooling mode in front of the PostgreSQL server,
#     pools of 10 server connections;
#   - a hot standby of the PostgreSQL server (pg_basebackup -R), with TLS;
#   - a MariaDB primary with a binary log and its replica (read_only, with
#     TLS), replicating over loopback;
#   - a CA and server certificates made with openssl: "good" (signed by the
#     CA for 127.0.0.1 and localhost), "other-name" (signed by the CA for
#     db.other.test) and "other-ca" (for 127.0.0.1, signed by another CA).
#   tests/servers/start_central.sh DIR
#   tests/servers/start_central.sh --stop DIR
# Writes DIR/env with the exported variables the tests read.  Must run as root.
set -euo pipefail

pid_stop() {
  local pidfile=$1 sig=$2 pid
  [[ -f $pidfile ]] || return 0
  pid=$(head -n1 "$pidfile")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill "-$sig" "$pid" 2>/dev/null || true
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

if [[ ${1:-} == --stop ]]; then
  dir=${2:?usage: start_central.sh --stop DIR}
  pid_stop "$dir/bouncer/pgbouncer.pid" TERM
  pid_stop "$dir/standby/data/postmaster.pid" INT
  pid_stop "$dir/replica/mysqld.pid" TERM
  pid_stop "$dir/primary/mysqld.pid" TERM
  exit 0
fi

dir=${1:?usage: start_central.sh DIR}
: "${ZV_TEST_PG_PORT:?source the env file of tests/servers/start.sh first}"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
chmod 755 "$dir"
user=$ZV_TEST_DB_USER
password=$ZV_TEST_DB_PASSWORD

# shellcheck source=tests/servers/ports.sh
source "$(dirname "${BASH_SOURCE[0]}")/ports.sh"

# ---------- Certificates ----------
tls=$dir/tls
mkdir -p "$tls"
cd "$tls"
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$2" -keyout "$1.key" \
    -out "$1.crt" 2>/dev/null
}
make_cert() {  # NAME CA SUBJECT-ALT-NAMES
  openssl req -newkey rsa:2048 -nodes -subj "/CN=zelkview test server" -keyout "$1.key" \
    -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.crt" 2>/dev/null
}
make_ca ca "zelkview test CA"
make_ca other-ca-root "another CA"
make_cert good ca "IP:127.0.0.1,DNS:localhost"
make_cert other-name ca "DNS:db.other.test"
make_cert other-ca other-ca-root "IP:127.0.0.1,DNS:localhost"
chmod 644 ./*.crt
chmod 640 ./*.key
chgrp ssl-cert ./*.key 2>/dev/null || chmod 644 ./*.key
cd - >/dev/null

# ---------- PgBouncer ----------
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
psql_admin=(runuser -u postgres -- "$pg_bin/psql" -X -q -At -h "$ZV_TEST_PG_SOCKET_DIR"
  -p "$ZV_TEST_PG_PORT" -U postgres -d postgres)
bouncer=$dir/bouncer
mkdir -p "$bouncer"
secret=$("${psql_admin[@]}" -c "SELECT rolpassword FROM pg_authid WHERE rolname = '$user'")
printf '"%s" "%s"\n' "$user" "$secret" >"$bouncer/userlist.txt"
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
pool_mode = transaction
default_pool_size = 10
max_client_conn = 1000
pidfile = $bouncer/pgbouncer.pid
logfile = $bouncer/pgbouncer.log
INI
  chown -R postgres: "$bouncer"
  chmod 600 "$bouncer/userlist.txt"
  pgbouncer_up "$bouncer/pgbouncer.ini" "$bouncer/pgbouncer.log"
}
start_on_free_port "start_central.sh: PgBouncer" "$bouncer/pgbouncer.log" bouncer_start
bouncer_port=$started_port

# ---------- PostgreSQL hot standby, with TLS ----------
standby=$dir/standby
mkdir -p "$standby"
chown postgres: "$standby"
runuser -u postgres -- "$pg_bin/pg_basebackup" -h "$ZV_TEST_PG_SOCKET_DIR" -p "$ZV_TEST_PG_PORT" \
  -U postgres -D "$standby/data" -R -X stream -c fast
cp "$dir/tls/good.crt" "$dir/tls/good.key" "$standby/"
chown postgres: "$standby/good.crt" "$standby/good.key"
chmod 600 "$standby/good.key"
standby_start() {
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$standby/data" -l "$standby/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $1 -k $standby -c hot_standby=on \
        -c ssl=on -c ssl_cert_file=$standby/good.crt -c ssl_key_file=$standby/good.key" \
    start >/dev/null
}
start_on_free_port "start_central.sh: PostgreSQL standby" "$standby/server.log" standby_start
standby_port=$started_port

# ---------- MariaDB primary and replica (with TLS) ----------
mariadbd=$(command -v mariadbd || command -v mysqld || echo /usr/sbin/mariadbd)
start_mariadb() {  # NAME SERVER-ID EXTRA-ARGS...
  local name=$1 id=$2
  shift 2
  local extra=("$@") d=$dir/$name
  mkdir -p "$d"
  chown mysql: "$d"
  mariadb-install-db --no-defaults --datadir="$d/data" --user=mysql \
    --auth-root-authentication-method=socket --skip-test-db >"$d/install.log" 2>&1
  mariadb_start() {
    "$mariadbd" --no-defaults --datadir="$d/data" --user=mysql --port="$1" \
      --bind-address=127.0.0.1 --skip-name-resolve --socket="$d/mysqld.sock" \
      --pid-file="$d/mysqld.pid" --log-error="$d/error.log" --server-id="$id" \
      --innodb-buffer-pool-size=16M --innodb-flush-log-at-trx-commit=0 "${extra[@]}" \
      >/dev/null 2>&1 &
    mariadb_up $! "$d/mysqld.sock"
  }
  start_on_free_port "start_central.sh: MariaDB $name" "$d/error.log" mariadb_start || return 1
  echo "$started_port" >"$d/port"
}
mytls=$dir/replica-tls
mkdir -p "$mytls"
cp "$dir/tls/good.crt" "$dir/tls/good.key" "$mytls/"
chown -R mysql: "$mytls"
chmod 600 "$mytls/good.key"
start_mariadb primary 1 --log-bin="$dir/primary/binlog"
start_mariadb replica 2 --read-only --skip-log-bin --ssl-cert="$mytls/good.crt" \
  --ssl-key="$mytls/good.key"
primary_port=$(cat "$dir/primary/port")
replica_port=$(cat "$dir/replica/port")
sql_pw=${password//\'/\'\'}
mariadb --no-defaults --socket="$dir/primary/mysqld.sock" -uroot <<SQL
CREATE USER 'repl'@'127.0.0.1' IDENTIFIED BY 'repl';
GRANT REPLICATION SLAVE ON *.* TO 'repl'@'127.0.0.1';
SQL
mariadb --no-defaults --socket="$dir/replica/mysqld.sock" -uroot <<SQL
CHANGE MASTER TO MASTER_HOST='127.0.0.1', MASTER_PORT=$primary_port, MASTER_USER='repl',
  MASTER_PASSWORD='repl', MASTER_USE_GTID=slave_pos;
START SLAVE;
SQL
mariadb --no-defaults --socket="$dir/primary/mysqld.sock" -uroot <<SQL
CREATE DATABASE zvtest;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$sql_pw';
GRANT ALL ON zvtest.* TO '$user'@'127.0.0.1';
SQL

q() { printf '%q' "$1"; }
{
  echo "export ZV_TEST_PGBOUNCER_PORT=$bouncer_port"
  echo "export ZV_TEST_PG_STANDBY_PORT=$standby_port"
  echo "export ZV_TEST_MY_PRIMARY_PORT=$primary_port"
  echo "export ZV_TEST_MY_PRIMARY_SOCKET=$(q "$dir/primary/mysqld.sock")"
  echo "export ZV_TEST_MY_REPLICA_PORT=$replica_port"
  echo "export ZV_TEST_MY_REPLICA_SOCKET=$(q "$dir/replica/mysqld.sock")"
  echo "export ZV_TEST_TLS_DIR=$(q "$dir/tls")"
} >"$dir/env"
