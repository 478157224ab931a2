#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Export memory benchmark (not a test): the peak resident set of the whole
# zelkview process writing many rows as CSV and as JSON, on SQLite,
# PostgreSQL and MariaDB, beside the engine's shell running the same
# statement (times are medians of ZV_BENCH_REPEAT runs after one untimed run;
# the peak RSS is the largest of all runs).  Cases:
#   1. time series of one container by the minute over 695 days: about
#      1,000,000 buckets, raw samples only
#   2. usage summary over one day of ZV_BENCH_MANY_CONTAINERS containers
#      (default 100,000), --limit 0: one row per container
#   3. Quellor report over one day, --dbquell --limit 0: its cap of 100,000
#      records (the data set "quell" of perf_bench.sh)
#   4. the OpenMetrics exposition of case 2's data, --openmetrics FILE (the
#      file replaced in one step) and --openmetrics to standard output read
#      through a pipe (what it holds is its rows: the families list every
#      row's sample together)
# The goal: every export under 64 MB, whatever the number of rows.
# Needs root (private servers and the sandbox).
#   bench/export_memory_bench.sh [BUILD_DIR]      (default build-bench, built here)
# Environment:
#   ZV_BENCH_REPEAT      timed runs per figure (default 3, quick 1)
#   ZV_BENCH_QUICK=1     small data (about a tenth): the whole script in a few minutes
#   ZV_BENCH_BACKENDS    default "sqlite postgres mysql"
#   ZV_BENCH_CASES       the cases to run (default "1 2 3 4"); only their data is generated
#   ZV_BENCH_SERIES_DAYS days of the one-container series (default 695)
#   ZV_BENCH_MANY_CONTAINERS   containers of case 2 (default 100000)
#   ZV_BENCH_QUELL_CONTAINERS  containers writing Quellor records (default 1800)
#   ZV_BENCH_WORK=DIR    keep the data in DIR and reuse what an earlier run
#                        with the same sizes generated there (see bench/bench_data.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
quick=${ZV_BENCH_QUICK:-0}
if [[ $quick == 1 ]]; then
  repeat=${ZV_BENCH_REPEAT:-1}
  series_days=${ZV_BENCH_SERIES_DAYS:-70}
  many_containers=${ZV_BENCH_MANY_CONTAINERS:-10000}
  quell_containers=${ZV_BENCH_QUELL_CONTAINERS:-200}
else
  repeat=${ZV_BENCH_REPEAT:-3}
  series_days=${ZV_BENCH_SERIES_DAYS:-695}
  many_containers=${ZV_BENCH_MANY_CONTAINERS:-100000}
  quell_containers=${ZV_BENCH_QUELL_CONTAINERS:-1800}
fi
backends=${ZV_BENCH_BACKENDS:-sqlite postgres mysql}
cases=" ${ZV_BENCH_CASES:-1 2 3 4} "
started=$SECONDS

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF \
  -DZV_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target zelkview zv-gendb perf_bench >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
bench=$(realpath "$build/bench/perf_bench")

work_prefix=zv-exportbench
# The data sets: name, generator arguments ("quell" is perf_bench.sh's).
declare -A sets=(
  [series]="--containers 1 --days $series_days --interval 60"
  [many]="--containers $many_containers --days 1 --interval 21600"
  [quell]="--containers $quell_containers --days 1 --interval 3600"
)
# shellcheck source=bench/bench_data.sh
source bench/bench_data.sh

series_range=(--from "$(utc $((to - series_days * 86400)))" --to "$(utc "$to")")
day_range=(--from "$(utc $((to - 86400)))" --to "$(utc "$to")")
common=(--zelkview "$zelkview" --repeat "$repeat")

wanted() { [[ $cases == *" $1 "* ]]; }
# The data sets the chosen cases read.
needed=()
if wanted 1; then needed+=(series); fi
if wanted 2 || wanted 4; then needed+=(many); fi
if wanted 3; then needed+=(quell); fi
om_file=$work/tmp/zelk.prom

for backend in $backends; do
  echo "== $backend: data"
  for set in "${needed[@]}"; do prepare "$backend" "$set"; done
  echo "== $backend: runs (medians of $repeat runs)"
  for form in csv json; do
    if wanted 1; then
      measure "$backend" series report --label "1. time series ${series_days}d by 1m, --$form" \
        "${common[@]}" -- --id "$first" --time-unit 1m "${series_range[@]}" "--$form"
    fi
    if wanted 2; then
      measure "$backend" many report \
        --label "2. summary 1d, $many_containers containers, --limit 0 --$form" \
        "${common[@]}" -- --limit 0 "${day_range[@]}" "--$form"
    fi
    if wanted 3; then
      measure "$backend" quell report --label "3. Quellor 1d, --dbquell --limit 0 --$form" \
        "${common[@]}" -- --dbquell --limit 0 "${day_range[@]}" "--$form"
    fi
  done
  if wanted 4; then
    measure "$backend" many report \
      --label "4. OpenMetrics 1d, $many_containers containers, --openmetrics FILE" \
      "${common[@]}" -- --limit 0 "${day_range[@]}" --openmetrics "$om_file"
    echo "   (the file: $(wc -c <"$om_file") bytes)"
    rm -f "$om_file"
    measure "$backend" many report \
      --label "4. OpenMetrics 1d, $many_containers containers, --openmetrics to a pipe" \
      "${common[@]}" --pipe -- --limit 0 "${day_range[@]}" --openmetrics
  fi
done

echo
echo "== peak RSS in MB (goal: zelkview under 64 MB), times in ms (medians of $repeat runs)"
echo "   (data generated up to $(utc "$end") UTC; whole run $((SECONDS - started)) s)"
awk -F'|' '
  function mb(kb) { return sprintf("%.1f", kb / 1024) }
  {
    verdict = ($6 / 1024 < 64) ? "yes" : "NO"
    printf "| %s | %s | %s | %s | %s | %s | %s |\n", $2, $3, mb($6), mb($7), $5, $4, verdict
  }' "$rows" | {
  echo "| case | backend | zelkview RSS | shell RSS | zelkview ms | shell ms | under 64 MB |"
  echo "|---|---|---|---|---|---|---|"
  cat
}
