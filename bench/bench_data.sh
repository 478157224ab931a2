# shellcheck shell=bash disable=SC2154,SC2034  # the caller's variables; it uses $to
# SPDX-License-Identifier: Apache-2.0
# Sourced by the timing scripts under bench/ (perf_bench.sh, episodes_bench.sh):
# the work folder, the private servers, the data sets generated once and
# reused, and the sandboxed run of the timing program.  The caller sets
# $gendb and $bench (the generator and timing programs), declares the
# associative array `sets` (data set name -> generator arguments) and names
# its temporary folder in $work_prefix; the data sets of one name and one
# generator arguments are the same in every script, so that scripts pointed
# at one ZV_BENCH_WORK share them.
if [[ -n ${ZV_BENCH_WORK:-} ]]; then
  mkdir -p "$ZV_BENCH_WORK"
  work=$(realpath "$ZV_BENCH_WORK")
  trap 'tests/servers/stop.sh "$work/servers" || true' EXIT
else
  work=$(mktemp -d "/tmp/$work_prefix.XXXXXX")
  trap 'tests/servers/stop.sh "$work/servers" || true; rm -rf "$work"' EXIT
fi
chmod 755 "$work"
mkdir -p "$work/stamps" "$work/tmp"
tests/servers/start.sh "$work/servers"
# shellcheck disable=SC1091
source "$work/servers/env"
# MariaDB's buffer pool holds the data sets (the test servers start with
# 64 MB): with less, each run over 30 days read its 2.8 GB again through the
# operating system, and on a busy machine took minutes, the shell's as much
# as zelkview's.
if [[ " ${backends:-mysql} " == *" mysql "* ]]; then
  mariadb --no-defaults --socket="$ZV_TEST_MYSQL_SOCKET" -uroot \
    -e "SET GLOBAL innodb_buffer_pool_size = ${ZV_BENCH_MYSQL_POOL_MB:-4096} * 1048576"
fi

pg_sql() {
  PGOPTIONS='-c client_min_messages=warning' PGPASSWORD=$ZV_TEST_DB_PASSWORD psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 \
    -p "$ZV_TEST_PG_PORT" -U "$ZV_TEST_DB_USER" "$@"
}
my_sql() {
  MYSQL_PWD=$ZV_TEST_DB_PASSWORD mariadb --no-defaults -N -B -h 127.0.0.1 \
    -P "$ZV_TEST_MYSQL_PORT" -u "$ZV_TEST_DB_USER" "$@"
}

# The newest sample of every data set; kept with the data so that a reused
# set and the report ranges agree.
if [[ -f $work/end ]]; then
  end=$(cat "$work/end")
else
  end=${ZV_BENCH_END:-$(($(date +%s) / 60 * 60))}
  echo "$end" >"$work/end"
fi
first=1000
to=$((end + 60)) # the newest sample's minute included
utc() { TZ=UTC date -d "@$1" '+%Y-%m-%d %H:%M:%S'; }

# Prints the connection string of data set $2 on backend $1.
connect_string() {
  local port=$ZV_TEST_PG_PORT
  [[ $1 == mysql ]] && port=$ZV_TEST_MYSQL_PORT
  echo "$ZV_TEST_DB_USER:$ZV_TEST_DB_PASSWORD@127.0.0.1:$port/zv_perf_$2"
}

# Generates data set $2 on backend $1 unless the same one is already there,
# and writes the configuration zelkview reads for it to $work/$1-$2.cfg.
prepare() {
  local backend=$1 set=$2 stamp args cs
  args="${sets[$set]} --seed 7 --end $end --first-uid $first"
  stamp="$work/stamps/$backend-$set"
  cs=$(connect_string "$backend" "$set")
  case $backend in
    sqlite) printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/$set.db" ;;
    postgres) printf 'db_type=postgresql\nconnect_string=%s\nserver_id=localhost\n' "$cs" ;;
    mysql) printf 'db_type=mysql\nconnect_string=%s\nserver_id=localhost\n' "$cs" ;;
  esac >"$work/$backend-$set.cfg"
  if [[ -f $stamp && $(cat "$stamp") == "$args" ]]; then
    return 0
  fi
  rm -f "$stamp"
  local t0=$SECONDS
  # shellcheck disable=SC2086  # the generator arguments are words
  case $backend in
    sqlite)
      rm -f "$work/$set.db"
      "$gendb" --sqlite "$work/$set.db" $args
      ;;
    postgres)
      pg_sql -d "$ZV_TEST_DB_NAME" -c "DROP DATABASE IF EXISTS zv_perf_$set" \
        -c "CREATE DATABASE zv_perf_$set"
      "$gendb" --postgres "$cs" $args
      # Planner statistics, as autovacuum and a live server would have them.
      pg_sql -d "zv_perf_$set" \
        -c "VACUUM ANALYZE korvana2_history, korvana2_history_x60, korvana2_history_quell"
      ;;
    mysql)
      my_sql -e "DROP DATABASE IF EXISTS zv_perf_$set; CREATE DATABASE zv_perf_$set"
      "$gendb" --mysql "$cs" $args
      my_sql "zv_perf_$set" \
        -e "ANALYZE TABLE korvana2_history, korvana2_history_x60, korvana2_history_quell" >/dev/null
      ;;
  esac
  echo "   ($backend $set: generated in $((SECONDS - t0)) s)"
  echo "$args" >"$stamp"
}

# The psql client itself: Debian's /usr/bin/psql is a Perl wrapper that
# alone costs tens of milliseconds per start.
psql=$(printf '%s\n' /usr/lib/postgresql/*/bin/psql | sort -V | tail -n1)
[[ -x $psql ]] || psql=psql

rows=$work/rows
: >"$rows"
# Runs the timing program for data set $2 on backend $1 inside the sandbox
# with that configuration; its ROW lines go to $rows, and to the terminal.
# Sandbox options in $sandbox_extra (e.g. --no-helper) are added.
sandbox_extra=()
measure() {
  local backend=$1 set=$2
  shift 2
  TZ=UTC TMPDIR=$work/tmp PERF_BENCH_PSQL=$psql bash scripts/zv-sandbox.sh \
    --config "$work/$backend-$set.cfg" "${sandbox_extra[@]}" -- "$bench" "$@" |
    tee -a "$rows" | sed 's/^ROW|/   /'
}
