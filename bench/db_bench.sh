#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Database benchmark (not a test): generates one day of samples of 1,000
# containers into SQLite, PostgreSQL and MariaDB, then times zelkview against
# each engine's own shell client running the same statement (summary over 10
# minutes and over one day, time series of one container over one day), whole
# process against whole process; finally time and peak memory of a
# 1,000,000-bucket time series on each backend.  Needs root (private servers
# and the sandbox).
#   bench/db_bench.sh [BUILD_DIR]      (default build-bench, built here)
# Environment: ZV_BENCH_REPEAT (default 5), ZV_BENCH_SKIP_LONG=1 skips the
# 1,000,000-bucket cases (about 2,000,000 rows to generate per backend).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeat=${ZV_BENCH_REPEAT:-5}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF \
  -DZV_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target zelkview zv-gendb db_compare_bench >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
compare=$(realpath "$build/bench/db_compare_bench")

work=$(mktemp -d /tmp/zv-dbbench.XXXXXX)
chmod 755 "$work"
trap 'tests/servers/stop.sh "$work/servers" || true; rm -rf "$work"' EXIT
tests/servers/start.sh "$work/servers"
# shellcheck disable=SC1091
source "$work/servers/env"

# Runs psql / the mariadb client as the test account on database $1.
pg_sql() {
  local db=$1
  shift
  PGPASSWORD=$ZV_TEST_DB_PASSWORD psql -X -q -h 127.0.0.1 -p "$ZV_TEST_PG_PORT" \
    -U "$ZV_TEST_DB_USER" -d "$db" "$@"
}
my_sql() {
  MYSQL_PWD=$ZV_TEST_DB_PASSWORD mariadb --no-defaults -h 127.0.0.1 -P "$ZV_TEST_MYSQL_PORT" \
    -u "$ZV_TEST_DB_USER" "$@" >/dev/null
}

end=$(( $(date +%s) / 60 * 60 ))
first=1000
gen=(--containers 1000 --days 1 --interval 60 --seed 7 --end "$end" --first-uid "$first")
pg_cs="$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$ZV_TEST_PG_PORT/zv_bench"
my_cs="$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$ZV_TEST_MYSQL_PORT/zv_bench"
pg_sql "$ZV_TEST_DB_NAME" -c "CREATE DATABASE zv_bench"
my_sql -e "CREATE DATABASE zv_bench"

echo "== generating data"
"$gendb" --sqlite "$work/day.db" "${gen[@]}"
"$gendb" --postgres "$pg_cs" "${gen[@]}"
"$gendb" --mysql "$my_cs" "${gen[@]}"
# Planner statistics, as autovacuum and a live server would have them.
pg_sql zv_bench -c "VACUUM ANALYZE korvana2_history, korvana2_history_x60, korvana2_history_quell"
my_sql zv_bench -e "ANALYZE TABLE korvana2_history, korvana2_history_x60, korvana2_history_quell"

# Runs the comparison for one backend inside the sandbox, with its configuration.
compare() {
  local cfg=$1
  shift
  bash scripts/zv-sandbox.sh --config "$cfg" -- "$compare" --zelkview "$zelkview" \
    --id "$first" --repeat "$repeat" "$@"
}

printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/day.db" >"$work/sqlite.cfg"
printf 'db_type=postgresql\nconnect_string=%s\nserver_id=localhost\n' "$pg_cs" >"$work/pg.cfg"
printf 'db_type=mysql\nconnect_string=%s\nserver_id=localhost\n' "$my_cs" >"$work/my.cfg"

echo "== 1,000 containers, one day of one-minute samples (medians of $repeat runs)"
compare "$work/sqlite.cfg" --backend sqlite --sqlite "$work/day.db"
compare "$work/pg.cfg" --backend postgres --connect "$pg_cs"
compare "$work/my.cfg" --backend mysql --connect "$my_cs"

if [[ ${ZV_BENCH_SKIP_LONG:-0} != 1 ]]; then
  echo "== one container, 1,000,000 one-minute buckets (raw samples only)"
  long=(--containers 1 --days 695 --interval 60 --seed 7 --end "$end" --first-uid "$first")
  series=(--only series --series-period 695d --series-unit 1m --repeat 1)
  "$gendb" --sqlite "$work/long.db" "${long[@]}"
  sqlite3 "$work/long.db" "DELETE FROM korvana2_history_x60"
  printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/long.db" >"$work/long.cfg"
  ZV_BENCH_REPEAT=1 compare "$work/long.cfg" --backend sqlite --sqlite "$work/long.db" "${series[@]}"

  # The same series from the servers, where the client libraries' own result
  # handling decides the memory (psql buffers the whole result).
  pg_long="${pg_cs%/*}/zv_long"
  my_long="${my_cs%/*}/zv_long"
  pg_sql "$ZV_TEST_DB_NAME" -c "CREATE DATABASE zv_long"
  my_sql -e "CREATE DATABASE zv_long"
  "$gendb" --postgres "$pg_long" "${long[@]}"
  "$gendb" --mysql "$my_long" "${long[@]}"
  # Fresh tables have no planner statistics until autovacuum comes by; without
  # them PostgreSQL picks a plan for this statement that runs for hours.
  pg_sql zv_long -c "DELETE FROM korvana2_history_x60" \
    -c "VACUUM ANALYZE korvana2_history, korvana2_history_x60"
  my_sql zv_long -e "DELETE FROM korvana2_history_x60; ANALYZE TABLE korvana2_history, korvana2_history_x60"
  printf 'db_type=postgresql\nconnect_string=%s\nserver_id=localhost\n' "$pg_long" >"$work/pg_long.cfg"
  printf 'db_type=mysql\nconnect_string=%s\nserver_id=localhost\n' "$my_long" >"$work/my_long.cfg"
  compare "$work/pg_long.cfg" --backend postgres --connect "$pg_long" "${series[@]}"
  compare "$work/my_long.cfg" --backend mysql --connect "$my_long" "${series[@]}"
fi
