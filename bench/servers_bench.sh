#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Servers report benchmark (not a test): generates a fleet (default 1,000
# servers x 50 containers x one day of one-minute samples) into PostgreSQL and
# MariaDB, one backend at a time, and times `zelkview --servers-info` over the
# day against the engine's shell client running the same statements (whole
# process against whole process; medians of the repeats, peak RSS).  Needs
# root (private servers and the sandbox).  Each database is dropped after its
# measurement: the fleet takes about 30 GB per backend.
#   bench/servers_bench.sh [BUILD_DIR]      (default build-bench, built here)
# Environment:
#   ZV_BENCH_REPEAT (default 5), ZV_BENCH_FLEET (servers, default 1000),
#   ZV_BENCH_MYSQL_POOL_MB: InnoDB buffer pool the MariaDB server is given
#     before it loads and serves the fleet (default 8192; the test servers
#     start with 64M, far below what a central database server runs with).
#     Servers named by ZV_BENCH_SERVERS_DIR keep it after the bench,
#   ZV_BENCH_BACKENDS (default "postgres mysql"),
#   ZV_BENCH_SERVERS_DIR: servers already started by tests/servers/start.sh;
#     a database zv_fleet already there is used as it is (its generation end
#     in ZV_BENCH_END) and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeat=${ZV_BENCH_REPEAT:-5}
fleet=${ZV_BENCH_FLEET:-1000}
backends=${ZV_BENCH_BACKENDS:-postgres mysql}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF \
  -DZV_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target zelkview zv-gendb servers_bench >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
bench=$(realpath "$build/bench/servers_bench")

work=$(mktemp -d /tmp/zv-serversbench.XXXXXX)
chmod 755 "$work"
servers=${ZV_BENCH_SERVERS_DIR:-}
if [[ -z $servers ]]; then
  servers=$work/servers
  trap 'tests/servers/stop.sh "$servers" || true; rm -rf "$work"' EXIT
  tests/servers/start.sh "$servers"
else
  trap 'rm -rf "$work"' EXIT
fi
# shellcheck disable=SC1091
source "$servers/env"
if [[ " $backends " == *" mysql "* ]]; then
  mariadb --no-defaults --socket="$ZV_TEST_MYSQL_SOCKET" -uroot \
    -e "SET GLOBAL innodb_buffer_pool_size = ${ZV_BENCH_MYSQL_POOL_MB:-8192} * 1048576"
fi

pg_sql() {
  PGPASSWORD=$ZV_TEST_DB_PASSWORD psql -X -q -At -h 127.0.0.1 -p "$ZV_TEST_PG_PORT" \
    -U "$ZV_TEST_DB_USER" "$@"
}
my_sql() {
  MYSQL_PWD=$ZV_TEST_DB_PASSWORD mariadb --no-defaults -N -B -h 127.0.0.1 -P "$ZV_TEST_MYSQL_PORT" \
    -u "$ZV_TEST_DB_USER" "$@"
}

end=${ZV_BENCH_END:-$(($(date +%s) / 60 * 60))}
gen=(--servers "$fleet" --containers 50 --days 1 --interval 60 --seed 7 --end "$end")
# The day of samples (end - 86400, end], as one report range.
from=$((end - 86400 + 60))
to=$((end + 60))

for backend in $backends; do
  if [[ $backend == postgres ]]; then
    cs="$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$ZV_TEST_PG_PORT/zv_fleet"
    exists=$(pg_sql -d "$ZV_TEST_DB_NAME" -c "SELECT 1 FROM pg_database WHERE datname = 'zv_fleet'")
    printf 'db_type=postgresql\nconnect_string=%s\nserver_id=localhost\n' "$cs" >"$work/cfg"
  else
    cs="$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$ZV_TEST_MYSQL_PORT/zv_fleet"
    exists=$(my_sql -e "SHOW DATABASES LIKE 'zv_fleet'")
    printf 'db_type=mysql\nconnect_string=%s\nserver_id=localhost\n' "$cs" >"$work/cfg"
  fi
  keep=0
  if [[ -n $exists && -n ${ZV_BENCH_SERVERS_DIR:-} ]]; then
    keep=1
  else
    echo "== generating $fleet servers x 50 containers x 1 day on $backend"
    if [[ $backend == postgres ]]; then
      pg_sql -d "$ZV_TEST_DB_NAME" -c "DROP DATABASE IF EXISTS zv_fleet" -c "CREATE DATABASE zv_fleet"
      "$gendb" --postgres "$cs" "${gen[@]}"
    else
      my_sql -e "DROP DATABASE IF EXISTS zv_fleet; CREATE DATABASE zv_fleet"
      "$gendb" --mysql "$cs" "${gen[@]}"
    fi
  fi
  # Planner statistics, as autovacuum and a live server would have them.
  if [[ $backend == postgres ]]; then
    pg_sql -d zv_fleet -c "VACUUM ANALYZE korvana2_history, korvana2_history_x60"
  else
    my_sql zv_fleet -e "ANALYZE TABLE korvana2_history, korvana2_history_x60" >/dev/null
  fi
  echo "== servers report over one day on $backend (medians of $repeat runs)"
  bash scripts/zv-sandbox.sh --config "$work/cfg" -- "$bench" --zelkview "$zelkview" \
    --backend "$backend" --connect "$cs" --from "$from" --to "$to" --repeat "$repeat"
  if [[ $keep == 0 ]]; then
    if [[ $backend == postgres ]]; then
      pg_sql -d "$ZV_TEST_DB_NAME" -c "DROP DATABASE zv_fleet"
    else
      my_sql -e "DROP DATABASE zv_fleet"
    fi
  fi
done
