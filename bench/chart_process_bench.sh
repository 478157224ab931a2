#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Chart benchmark, whole process (not a test): one container with 1,000,000
# one-minute buckets of raw samples in SQLite; times `zelkview --id ...
# --time-unit 1m` writing CSV against the same report written with --svg, and
# prints both sizes.  The chart should stay under 2 MB and within 1.2 times
# the CSV run.  Needs root (the sandbox).
#   bench/chart_process_bench.sh [BUILD_DIR]   (default build; zelkview and zv-gendb are built there)
# Environment: ZV_BENCH_REPEAT (default 3) runs of each; the best is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repeat=${ZV_BENCH_REPEAT:-3}
cmake --build "$build" -j2 --target zelkview zv-gendb >/dev/null
zelkview=$(realpath "$build/zelkview")

work=$(mktemp -d /tmp/zv-chartbench.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
end=1765886400  # 2025-12-16 12:00 UTC
"$build/tools/zv-gendb" --sqlite "$work/long.db" --containers 1 --days 695 --interval 60 \
  --seed 7 --end "$end" >/dev/null
# Raw samples only, so that every minute is a bucket of its own.
sqlite3 "$work/long.db" "DELETE FROM korvana2_history_x60"
printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/long.db" >"$work/korvana2"
range=(--id 1000 --from "2024-01-01 00:00" --to "2025-12-16 12:00" --time-unit 1m)

# Prints the best wall time in nanoseconds of $repeat runs of zelkview with "$@".
best_of() {
  local best=0 start took
  for _ in $(seq "$repeat"); do
    start=$(date +%s%N)
    TZ=UTC bash scripts/zv-sandbox.sh --config "$work/korvana2" -- "$zelkview" "${range[@]}" "$@"
    took=$(($(date +%s%N) - start))
    if ((best == 0 || took < best)); then best=$took; fi
  done
  echo "$best"
}

csv=$(best_of --csv "$work/out.csv")
svg=$(best_of --svg "$work/out.svg")
awk -v csv="$csv" -v svg="$svg" -v rows="$(wc -l <"$work/out.csv")" \
  -v csv_bytes="$(stat -c %s "$work/out.csv")" -v svg_bytes="$(stat -c %s "$work/out.svg")" 'BEGIN {
  printf "buckets    %d\n", rows - 1
  printf "csv        %.2f s  %d bytes\n", csv / 1e9, csv_bytes
  printf "svg        %.2f s  %d bytes\n", svg / 1e9, svg_bytes
  printf "svg / csv  %.2f (target at most 1.20)\n", svg / csv
}'
