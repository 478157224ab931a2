#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts one private PostgreSQL and one private MariaDB server on loopback
# for the backend tests, without systemd, with their data under DIR.
#   tests/servers/start.sh DIR
# Writes DIR/env with the exported variables the tests read.  Running it
# again while both servers are up only rewrites nothing and exits 0.  Each
# server gets a free port, another one when its port was taken before the
# server bound it (ports.sh).
# Must run as root: the servers run as the postgres and mysql OS users.
set -euo pipefail

dir=${1:?usage: start.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
chmod 755 "$dir"

# The test account: its password holds characters that must be
# percent-encoded in a connection URL.
user=zvtest
password='Zv:p@ss w0rd%'
database=zvtest

# shellcheck source=tests/servers/ports.sh
source "$(dirname "${BASH_SOURCE[0]}")/ports.sh"

alive() { [[ -f $1 ]] && kill -0 "$(head -n1 "$1")" 2>/dev/null; }

# ---------- PostgreSQL ----------
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[[ -x $pg_bin/postgres ]] || { echo "start.sh: PostgreSQL server not installed" >&2; exit 1; }
pg_dir=$dir/pg
pg_data=$pg_dir/data
if ! alive "$pg_data/postmaster.pid"; then
  if [[ ! -f $pg_data/PG_VERSION ]]; then
    rm -rf "$pg_dir"
    mkdir -p "$pg_dir"
    chown postgres: "$pg_dir"
    runuser -u postgres -- "$pg_bin/initdb" -D "$pg_data" -U postgres \
      --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --no-locale >"$pg_dir/initdb.log" 2>&1
  fi
  pg_start() {
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $1 -k $pg_dir -c fsync=off" start >/dev/null
  }
  start_on_free_port "start.sh: PostgreSQL" "$pg_dir/server.log" pg_start
  pg_port=$started_port
  echo "$pg_port" >"$pg_dir/port"
  psql_admin=("$pg_bin/psql" -X -q -h "$pg_dir" -p "$pg_port" -U postgres -d postgres -v ON_ERROR_STOP=1)
  if [[ -z $(runuser -u postgres -- "${psql_admin[@]}" -At -c "SELECT 1 FROM pg_roles WHERE rolname='$user'") ]]; then
    runuser -u postgres -- "${psql_admin[@]}" -c "CREATE ROLE $user LOGIN PASSWORD '${password//\'/\'\'}'"
    runuser -u postgres -- "${psql_admin[@]}" -c "CREATE DATABASE $database OWNER $user"
    # Test suites may create scratch databases of their own.
    runuser -u postgres -- "${psql_admin[@]}" -c "ALTER ROLE $user CREATEDB"
  fi
fi
pg_port=$(cat "$pg_dir/port")

# ---------- MariaDB ----------
my_dir=$dir/mysql
my_data=$my_dir/data
my_sock=$my_dir/mysqld.sock
my_pid=$my_dir/mysqld.pid
mariadbd=$(command -v mariadbd || command -v mysqld || echo /usr/sbin/mariadbd)
if ! alive "$my_pid"; then
  # Temporary tables of their own: a cleaner of /tmp that removed one
  # under a long statement made it fail at its end ("Error on delete").
  mkdir -p "$my_dir/tmp"
  chown mysql: "$my_dir" "$my_dir/tmp"
  chmod 755 "$my_dir"
  fresh=0
  if [[ ! -d $my_data/mysql ]]; then
    fresh=1
    rm -rf "$my_data"
    mariadb-install-db --no-defaults --datadir="$my_data" --user=mysql \
      --auth-root-authentication-method=socket --skip-test-db >"$my_dir/install.log" 2>&1
  fi
  my_start() {
    "$mariadbd" --no-defaults --datadir="$my_data" --user=mysql --port="$1" \
      --bind-address=127.0.0.1 --skip-name-resolve --socket="$my_sock" --pid-file="$my_pid" \
      --log-error="$my_dir/error.log" --tmpdir="$my_dir/tmp" --skip-log-bin \
      --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=0 >/dev/null 2>&1 &
    mariadb_up $! "$my_sock"
  }
  start_on_free_port "start.sh: MariaDB" "$my_dir/error.log" my_start
  my_port=$started_port
  echo "$my_port" >"$my_dir/port"
  if [[ $fresh == 1 ]]; then
    sql_pw=${password//\'/\'\'}
    mariadb --no-defaults --socket="$my_sock" -uroot <<SQL
CREATE DATABASE $database;
CREATE DATABASE ${database}_other;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$sql_pw';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$sql_pw';
GRANT ALL ON $database.* TO '$user'@'127.0.0.1';
GRANT ALL ON $database.* TO '$user'@'localhost';
-- Scratch databases of test suites are named zv_...
GRANT ALL ON \`zv\_%\`.* TO '$user'@'127.0.0.1';
GRANT ALL ON \`zv\_%\`.* TO '$user'@'localhost';
-- Reaches the server only through its socket: over TCP it is refused (1045).
CREATE USER 'zvsock'@'localhost' IDENTIFIED BY '$sql_pw';
GRANT ALL ON $database.* TO 'zvsock'@'localhost';
GRANT ALL ON \`zv\_%\`.* TO 'zvsock'@'localhost';
-- Over TCP it may log in but reach no database (1044); through the socket it may.
CREATE USER 'zvnodb'@'127.0.0.1' IDENTIFIED BY '$sql_pw';
CREATE USER 'zvnodb'@'localhost' IDENTIFIED BY '$sql_pw';
GRANT ALL ON $database.* TO 'zvnodb'@'localhost';
GRANT ALL ON \`zv\_%\`.* TO 'zvnodb'@'localhost';
SQL
  fi
fi
my_port=$(cat "$my_dir/port")

q() { printf '%q' "$1"; }
{
  echo "export ZV_TEST_PG_CONNECT=$(q "$user:$password@127.0.0.1:$pg_port/$database")"
  echo "export ZV_TEST_PG_HOST=127.0.0.1"
  echo "export ZV_TEST_PG_PORT=$pg_port"
  echo "export ZV_TEST_PG_SOCKET_DIR=$(q "$pg_dir")"
  echo "export ZV_TEST_MYSQL_CONNECT=$(q "$user:$password@127.0.0.1:$my_port/$database")"
  echo "export ZV_TEST_MYSQL_HOST=127.0.0.1"
  echo "export ZV_TEST_MYSQL_PORT=$my_port"
  echo "export ZV_TEST_MYSQL_SOCKET=$(q "$my_sock")"
  echo "export ZV_TEST_DB_USER=$user"
  echo "export ZV_TEST_DB_PASSWORD=$(q "$password")"
  echo "export ZV_TEST_DB_NAME=$database"
  echo "export ZV_TEST_MYSQL_SOCKET_USER=zvsock"
} >"$dir/env.tmp"
mv "$dir/env.tmp" "$dir/env"
