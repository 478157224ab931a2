#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Raw-samples benchmark (not a test): the reports read from the raw samples
# themselves, on SQLite, PostgreSQL and MariaDB in one run; whole process,
# medians of ZV_BENCH_REPEAT runs after one untimed run, peak RSS of the
# whole process.  Cases:
#   a. summary with pCPU,tCPU,pPMem,tPMem over one day of 1,000 containers
#      against the plain summary of the same range   (goal: at most 1.5 times)
#   b. the same columns over 30 days of 213 containers (about 9.2 M raw
#      rows), every container (--limit 0), against the engine's shell
#      streaming the raw rows zelkview reads, in the same order
#                                      (goal: at most 1.2 times, RSS < 64 MB)
#   c. --episodes --csv over the same 30 days against the shell streaming
#      its raw rows (every family with its fault column)   (the same goals)
#   d. --episodes --csv over the last day of a week of 1,000 containers
#      against the shell streaming its raw rows: the other days' samples
#      must not be read                                   (the same goals)
# Needs root (private servers and the sandbox).
#   bench/episodes_bench.sh [BUILD_DIR]      (default build-bench, built here)
# Environment:
#   ZV_BENCH_REPEAT      timed runs per figure (default 5, quick 3)
#   ZV_BENCH_QUICK=1     small data: the whole script in a few minutes
#   ZV_BENCH_BACKENDS    default "sqlite postgres mysql"
#   ZV_BENCH_WIDE_CONTAINERS        containers of cases a and d (default 1000;
#                        one day, and ZV_BENCH_WEEK_DAYS days for case d, default 7)
#   ZV_BENCH_LONG_CONTAINERS, ZV_BENCH_LONG_DAYS   data of cases b and c
#                        (default 213 x 30 days of one-minute samples, the
#                        data set "long" of perf_bench.sh)
#   ZV_BENCH_WORK=DIR    keep the data in DIR and reuse what an earlier run
#                        (of this script or of perf_bench.sh) with the same
#                        sizes generated there.
# Generating the 30-day data dominates a full run (see DEVELOPERS.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
quick=${ZV_BENCH_QUICK:-0}
if [[ $quick == 1 ]]; then
  repeat=${ZV_BENCH_REPEAT:-3}
  wide_containers=${ZV_BENCH_WIDE_CONTAINERS:-100}
  week_days=${ZV_BENCH_WEEK_DAYS:-2}
  long_containers=${ZV_BENCH_LONG_CONTAINERS:-20}
  long_days=${ZV_BENCH_LONG_DAYS:-3}
else
  repeat=${ZV_BENCH_REPEAT:-5}
  wide_containers=${ZV_BENCH_WIDE_CONTAINERS:-1000}
  week_days=${ZV_BENCH_WEEK_DAYS:-7}
  long_containers=${ZV_BENCH_LONG_CONTAINERS:-213}
  long_days=${ZV_BENCH_LONG_DAYS:-30}
fi
backends=${ZV_BENCH_BACKENDS:-sqlite postgres mysql}
started=$SECONDS

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF \
  -DZV_WERROR=OFF >/dev/null
cmake --build "$build" -j2 --target zelkview zv-gendb perf_bench >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
bench=$(realpath "$build/bench/perf_bench")

work_prefix=zv-episodesbench
declare -A sets=(
  [wide]="--containers $wide_containers --days 1 --interval 60"
  [long]="--containers $long_containers --days $long_days --interval 60"
  [week]="--containers $wide_containers --days $week_days --interval 60"
)
# shellcheck source=bench/bench_data.sh
source bench/bench_data.sh

raw_columns=(--show-columns 'pCPU,tCPU,pPMem,tPMem')
day_range=(--from "$(utc $((to - 86400)))" --to "$(utc "$to")")
long_range=(--from "$(utc $((to - long_days * 86400)))" --to "$(utc "$to")")
common=(--zelkview "$zelkview" --repeat "$repeat")

for backend in $backends; do
  echo "== $backend: data"
  for set in wide long week; do prepare "$backend" "$set"; done
  echo "== $backend: timing (medians of $repeat runs)"
  measure "$backend" wide versus \
    --label "a. summary 1d, $wide_containers containers, pCPU,tCPU,pPMem,tPMem vs plain" \
    "${common[@]}" -- "${day_range[@]}" --limit 0 "${raw_columns[@]}" \
    --versus "${day_range[@]}" --limit 0
  measure "$backend" long raw \
    --label "b. summary ${long_days}d, $long_containers containers, pCPU,tCPU,pPMem,tPMem vs shell" \
    "${common[@]}" -- "${long_range[@]}" --limit 0 "${raw_columns[@]}"
  measure "$backend" long raw \
    --label "c. --episodes --csv ${long_days}d, $long_containers containers vs shell" \
    "${common[@]}" -- "${long_range[@]}" --episodes --csv
  measure "$backend" week raw \
    --label "d. --episodes --csv 1d of ${week_days}d, $wide_containers containers vs shell" \
    "${common[@]}" -- "${day_range[@]}" --episodes --csv
done

echo
echo "== medians of $repeat runs, times in ms, peak RSS in MB"
echo "   (data generated up to $(utc "$end") UTC; whole run $((SECONDS - started)) s)"
awk -F'|' '
  function mb(kb) { return kb == "-" ? "-" : sprintf("%.0f", kb / 1024) }
  {
    ratio = ($4 <= 0) ? "-" : sprintf("%.2f", $5 / $4)
    goal = ($2 ~ /^a\./) ? 1.5 : 1.2
    verdict = (ratio != "-" && ratio + 0 <= goal) ? "yes" : "NO"
    if ($2 !~ /^a\./) verdict = verdict (($6 / 1024 < 64) ? ", RSS yes" : ", RSS NO")
    printf "| %s | %s | %s | %s | %s | %s / %s | %s |\n", $2, $3, $4, $5, ratio, mb($6), mb($7), verdict
  }' "$rows" | {
  echo "| case | backend | baseline | zelkview | ratio | peak RSS zelkview / baseline | within goal |"
  echo "|---|---|---|---|---|---|---|"
  cat
}
