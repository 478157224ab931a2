#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Engine-speed benchmark (not a test): zelkview against each database
# engine's own shell client (sqlite3, psql, mariadb) running the statement
# zelkview runs, with the server id bound as a parameter, on SQLite,
# PostgreSQL and MariaDB; whole process against whole process, medians of
# ZV_BENCH_REPEAT runs after one untimed run, peak RSS of the whole process.
# Cases:
#   1. Quellor report over one day, 100,000 rows: --dbquell --limit 0 --csv
#   2. usage summary over 30 days (about 9.2 M raw rows): against the shell
#      on the present statement and on the statement's first form (the raw
#      samples with NOT (created >= A AND created <= B), the sample count
#      repeated in each average; a frozen copy in bench/original_summary.h)
#   3. time series of one container over one day by one minute, --csv
#   4. usage summary over 10 minutes, 200 containers
#   5. the fixed cost of that short report phase by phase: start to exit
#      (--version, whole process), then in fresh processes of the bench
#      program, which links the same library: exec to main, the panel helper
#      round trip, arguments, configuration file, connection set-up (the
#      shell's: its SELECT 1 run less its --version run), the hourly-window
#      query, the report statement, and what is left of the whole report
#      (output, exit).
# Needs root (private servers and the sandbox); uses only the repository and
# Debian packages (sqlite3, postgresql, mariadb-server, libbenchmark-dev).
#   bench/perf_bench.sh [BUILD_DIR]      (default build-bench, built here)
# Environment:
#   ZV_BENCH_REPEAT      timed runs per figure (default 5, quick 3)
#   ZV_BENCH_QUICK=1     small data everywhere: the whole script in a few minutes
#   ZV_BENCH_BACKENDS    default "sqlite postgres mysql"
#   ZV_BENCH_LONG_CONTAINERS, ZV_BENCH_LONG_DAYS   data of case 2 and 3
#                        (default 213 x 30 days of one-minute samples)
#   ZV_BENCH_SHORT_CONTAINERS  data of cases 4 and 5 (default 200, one day)
#   ZV_BENCH_QUELL_CONTAINERS  containers writing Quellor records over one
#                        day (default 1800: about 106,000 records, of which
#                        the report reads its cap of 100,000)
#   ZV_BENCH_WORK=DIR    keep the data (SQLite files, server databases) in DIR
#                        and reuse what an earlier run with the same sizes
#                        generated there; without it everything lives in a
#                        temporary directory removed at the end.
# Run time on 2 shared cores: 1 to 2 minutes with ZV_BENCH_QUICK=1 (build
# done); a full run about 35 minutes, most of it generating the 30-day data
# (17 minutes on MariaDB alone), about 8 GB of data (see DEVELOPERS.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
quick=${ZV_BENCH_QUICK:-0}
if [[ $quick == 1 ]]; then
  repeat=${ZV_BENCH_REPEAT:-3}
  long_containers=${ZV_BENCH_LONG_CONTAINERS:-20}
  long_days=${ZV_BENCH_LONG_DAYS:-3}
  short_containers=${ZV_BENCH_SHORT_CONTAINERS:-50}
  quell_containers=${ZV_BENCH_QUELL_CONTAINERS:-200}
else
  repeat=${ZV_BENCH_REPEAT:-5}
  long_containers=${ZV_BENCH_LONG_CONTAINERS:-213}
  long_days=${ZV_BENCH_LONG_DAYS:-30}
  short_containers=${ZV_BENCH_SHORT_CONTAINERS:-200}
  quell_containers=${ZV_BENCH_QUELL_CONTAINERS:-1800}
fi
backends=${ZV_BENCH_BACKENDS:-sqlite postgres mysql}
started=$SECONDS

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF \
  -DZV_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target zelkview zv-gendb perf_bench >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
bench=$(realpath "$build/bench/perf_bench")

work_prefix=zv-perfbench
# The three data sets: name, generator arguments.
declare -A sets=(
  [quell]="--containers $quell_containers --days 1 --interval 3600"
  [short]="--containers $short_containers --days 1 --interval 60"
  [long]="--containers $long_containers --days $long_days --interval 60"
)

# shellcheck source=bench/bench_data.sh
source bench/bench_data.sh

long_rows=$((long_containers * long_days * 1440))
long_label=$(awk -v n="$long_rows" 'BEGIN { printf "%.1f M", n / 1e6 }')
quell_range=(--from "$(utc $((to - 86400)))" --to "$(utc "$to")")
long_range=(--from "$(utc $((to - long_days * 86400)))" --to "$(utc "$to")")
day_range=(--from "$(utc $((to - 86400)))" --to "$(utc "$to")")
short_range=(--from "$(utc $((to - 600)))" --to "$(utc "$to")")
common=(--zelkview "$zelkview" --repeat "$repeat")

for backend in $backends; do
  echo "== $backend: data"
  for set in quell short long; do prepare "$backend" "$set"; done
  echo "== $backend: timing (medians of $repeat runs)"
  measure "$backend" quell report --label "1. Quellor 1d, --dbquell --limit 0 --csv" "${common[@]}" \
    -- --dbquell --limit 0 "${quell_range[@]}" --csv
  measure "$backend" long report --original \
    --label "2. summary ${long_days}d, $long_containers containers, $long_label raw rows" \
    "${common[@]}" -- "${long_range[@]}"
  measure "$backend" long report --label "3. time series 1d by 1m, one container, --csv" \
    "${common[@]}" -- --id "$first" --time-unit 1m "${day_range[@]}" --csv
  measure "$backend" short report --label "4. summary 10m, $short_containers containers" \
    "${common[@]}" -- "${short_range[@]}"
  sandbox_extra=(--no-helper)
  measure "$backend" short start --label "5. start to exit (--version), no panel helper" \
    "${common[@]}"
  sandbox_extra=()
  measure "$backend" short phases --label "5. summary 10m" "${common[@]}" -- "${short_range[@]}"
done

echo
echo "== zelkview against the engine shells: medians of $repeat runs, times in ms, peak RSS in MB"
echo "   (data generated up to $(utc "$end") UTC; whole run $((SECONDS - started)) s)"
awk -F'|' '
  function mb(kb) { return kb == "-" ? "-" : sprintf("%.0f", kb / 1024) }
  {
    ratio = ($4 == "-" || $5 == "-" || $4 <= 0) ? "-" : sprintf("%.2f", $5 / $4)
    rss = ($6 == "-" && $7 == "-") ? "-" : mb($6) " / " mb($7)
    line[NR] = sprintf("| %s | %s | %s | %s | %s | %s |", $2, $3, $4, $5, ratio, rss)
    if ($2 ~ /first form/) first = first " " ratio " (" $3 ")"
    # The worst ratio among whole reports against the shell on the same statement.
    whole = ($2 !~ /^5\./ || $2 ~ /whole report$/) && $2 !~ /first form/
    if (whole && ratio != "-" && (worst == "" || ratio + 0 > worst + 0)) {
      worst = ratio; where = $2 " on " $3
    }
  }
  END {
    print "| case | backend | shell | zelkview | ratio | peak RSS zelkview / shell |"
    print "|---|---|---|---|---|---|"
    for (i = 1; i <= NR; ++i) print line[i]
    print ""
    if (first != "") print "case 2 against the shell on the first form of its statement:" first
    print "worst ratio (whole report, same statement): " worst " (" where ")"
  }' "$rows"
