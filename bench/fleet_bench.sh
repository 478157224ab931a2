#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fleet report benchmark (not a test): generates a fleet (default 1,000
# servers x 50 containers x one day of one-minute samples) into PostgreSQL and
# MariaDB, one backend at a time, and times `zelkview --all-servers --limit 20`
# (the fleet's top 20 by aCPU) over the last 10 minutes and over the whole
# day against the engine's shell client running the same statement (whole
# process against whole process; medians of the repeats, peak RSS), then
# prints the engine's plan of the statement (EXPLAIN ANALYZE on PostgreSQL,
# ANALYZE FORMAT=JSON on MariaDB).  Needs root (private servers and the
# sandbox).  Each database is dropped after its measurement.
#   bench/fleet_bench.sh [BUILD_DIR]      (default build-bench, built here)
# Environment:
#   ZV_BENCH_REPEAT (default 5), ZV_BENCH_FLEET (servers, default 1000),
#   ZV_BENCH_CONTAINERS (per server, default 50),
#   ZV_BENCH_MYSQL_POOL_MB: InnoDB buffer pool of the MariaDB server (default
#     8192; the test servers start with 64M),
#   ZV_BENCH_BACKENDS (default "postgres mysql"),
#   ZV_BENCH_SERVERS_DIR: servers already started by tests/servers/start.sh;
#     a database zv_allsrv already there is used as it is (its generation end
#     in ZV_BENCH_END) and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeat=${ZV_BENCH_REPEAT:-5}
fleet=${ZV_BENCH_FLEET:-1000}
containers=${ZV_BENCH_CONTAINERS:-50}
backends=${ZV_BENCH_BACKENDS:-postgres mysql}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF \
  -DZV_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target zelkview zv-gendb fleet_bench >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
bench=$(realpath "$build/bench/fleet_bench")

work=$(mktemp -d /tmp/zv-fleetbench.XXXXXX)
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

end=${ZV_BENCH_END:-$(($(date +%s) / 3600 * 3600))}
gen=(--servers "$fleet" --containers "$containers" --days 1 --interval 60 --seed 7 --end "$end")
# The last 10 minutes and the whole day of samples, (end - 86400, end].
ranges=("$((end - 600 + 60)) $((end + 60))" "$((end - 86400 + 60)) $((end + 60))")

for backend in $backends; do
  if [[ $backend == postgres ]]; then
    cs="$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$ZV_TEST_PG_PORT/zv_allsrv"
    exists=$(pg_sql -d "$ZV_TEST_DB_NAME" -c "SELECT 1 FROM pg_database WHERE datname = 'zv_allsrv'")
    printf 'db_type=postgresql\nconnect_string=%s\nserver_id=localhost\n' "$cs" >"$work/cfg"
  else
    cs="$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$ZV_TEST_MYSQL_PORT/zv_allsrv"
    exists=$(my_sql -e "SHOW DATABASES LIKE 'zv_allsrv'")
    printf 'db_type=mysql\nconnect_string=%s\nserver_id=localhost\n' "$cs" >"$work/cfg"
  fi
  keep=0
  if [[ -n $exists && -n ${ZV_BENCH_SERVERS_DIR:-} ]]; then
    keep=1
  else
    echo "== generating $fleet servers x $containers containers x 1 day on $backend"
    start=$(date +%s)
    if [[ $backend == postgres ]]; then
      pg_sql -d "$ZV_TEST_DB_NAME" -c "DROP DATABASE IF EXISTS zv_allsrv" -c "CREATE DATABASE zv_allsrv"
      "$gendb" --postgres "$cs" "${gen[@]}"
    else
      my_sql -e "DROP DATABASE IF EXISTS zv_allsrv; CREATE DATABASE zv_allsrv"
      "$gendb" --mysql "$cs" "${gen[@]}"
    fi
    echo "   generated in $(($(date +%s) - start)) s"
  fi
  # Planner statistics, as autovacuum and a live server would have them.
  if [[ $backend == postgres ]]; then
    pg_sql -d zv_allsrv -c "VACUUM ANALYZE korvana2_history, korvana2_history_x60"
  else
    my_sql zv_allsrv -e "ANALYZE TABLE korvana2_history, korvana2_history_x60" >/dev/null
  fi
  for range in "${ranges[@]}"; do
    read -r from to <<<"$range"
    echo "== fleet top 20 by aCPU over $((to - from)) s on $backend (medians of $repeat runs)"
    ZV_BENCH_PRINT_SQL=1 bash scripts/zv-sandbox.sh --config "$work/cfg" -- "$bench" \
      --zelkview "$zelkview" --backend "$backend" --connect "$cs" --from "$from" --to "$to" \
      --repeat "$repeat" 2>"$work/statement.sql" ||
      { grep -v '^WITH ' "$work/statement.sql" >&2; exit 1; }
    echo "-- plan"
    if [[ $backend == postgres ]]; then
      pg_sql -d zv_allsrv -c "EXPLAIN (ANALYZE, BUFFERS) $(sed 's/;$//' "$work/statement.sql")"
    else
      my_sql zv_allsrv -e "ANALYZE FORMAT=JSON $(sed 's/;$//' "$work/statement.sql")"
    fi
  done
  if [[ $keep == 0 ]]; then
    if [[ $backend == postgres ]]; then
      pg_sql -d "$ZV_TEST_DB_NAME" -c "DROP DATABASE zv_allsrv"
    else
      my_sql -e "DROP DATABASE zv_allsrv"
    fi
  fi
done
