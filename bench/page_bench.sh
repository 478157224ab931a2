#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# HTML page benchmark, whole process (not a test): 30 days of one-minute
# samples of ZV_BENCH_CONTAINERS containers (default 50) on SQLite,
# PostgreSQL and MariaDB; times the page of one container (`--id ... --html`)
# against the same run with --svg and prints both sizes.  The page should
# stay under 300 KB and within 1.2 times the --svg run.  Needs root (private
# servers and the sandbox).
#   bench/page_bench.sh [BUILD_DIR]   (default build-bench, a Release build made here)
# Environment:
#   ZV_BENCH_REPEAT      runs of each (default 7), alternating; the medians are compared
#   ZV_BENCH_BACKENDS    default "sqlite postgres mysql"
#   ZV_BENCH_WORK=DIR    keep the data in DIR and reuse it (see bench/bench_data.sh)
# The runs are timed inside one sandbox per backend, so that its set-up does
# not count.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeat=${ZV_BENCH_REPEAT:-7}
containers=${ZV_BENCH_CONTAINERS:-50}
backends=${ZV_BENCH_BACKENDS:-sqlite postgres mysql}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target zelkview zv-gendb >/dev/null
zelkview=$(realpath "$build/zelkview")
gendb=$(realpath "$build/tools/zv-gendb")
bench=/bin/false # the timing program of bench_data.sh's measure(), not used here

work_prefix=zv-pagebench
declare -A sets=([month]="--containers $containers --days 31 --interval 60")
# shellcheck source=bench/bench_data.sh
source bench/bench_data.sh

# Inside the sandbox: alternate the two runs, print one "svg NS" or "html NS" line per run.
cat >"$work/runs.sh" <<'INNER'
set -euo pipefail
zelkview=$1 out=$2 repeat=$3 from=$4 to=$5
range=(--id 1001 --from "$from" --to "$to")
"$zelkview" "${range[@]}" --html "$out/warm.html"  # the data into the caches
for _ in $(seq "$repeat"); do
  for form in svg html; do
    start=$(date +%s%N)
    "$zelkview" "${range[@]}" "--$form" "$out/page.$form"
    echo "$form $(($(date +%s%N) - start))"
  done
done
INNER

median() { grep "^$1 " "$2" | cut -d' ' -f2 | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
results=$work/page-results
: >"$results"
for backend in $backends; do
  prepare "$backend" month
  out=$work/page-$backend
  mkdir -p "$out"
  chmod 755 "$out"
  TZ=UTC bash scripts/zv-sandbox.sh --config "$work/$backend-month.cfg" -- \
    bash "$work/runs.sh" "$zelkview" "$out" "$repeat" "$(utc $((to - 30 * 86400)))" "$(utc "$to")" \
    >"$out/times"
  echo "$backend $(median svg "$out/times") $(median html "$out/times") \
$(stat -c %s "$out/page.svg") $(stat -c %s "$out/page.html")" >>"$results"
done

echo "== the 30-day page of one container against --svg, $containers containers, medians of $repeat runs"
echo "| backend | --svg | --html | html / svg (at most 1.20) | svg bytes | html bytes (under 300 KB) |"
echo "|---|---|---|---|---|---|"
awk '{
  printf "| %s | %.3f s | %.3f s | %.2f | %d | %d (%.0f KB) |\n", $1, $2 / 1e9, $3 / 1e9, $3 / $2, $4, $5, $5 / 1024
}' "$results"
