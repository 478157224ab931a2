#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# HTML page benchmark, whole process (not a test): 30 days of one-minute
# samples of ZV_BENCH_CONTAINERS containers (default 50) in SQLite; times the
# page of one container (`--id ... --html`) against the same run with --svg
# and prints both sizes.  The page should stay under 300 KB and within 1.2
# times the --svg run.  Needs root (the sandbox).
#   bench/page_bench.sh [BUILD_DIR]   (default build-bench, a Release build made here)
# Environment: ZV_BENCH_REPEAT (default 7) runs of each, alternating; the
# medians are compared.  The runs are timed inside one sandbox, so that its
# set-up does not count.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeat=${ZV_BENCH_REPEAT:-7}
containers=${ZV_BENCH_CONTAINERS:-50}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target zelkview zv-gendb >/dev/null
zelkview=$(realpath "$build/zelkview")

work=$(mktemp -d /tmp/zv-pagebench.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
end=1765886400  # 2025-12-16 12:00 UTC
"$build/tools/zv-gendb" --sqlite "$work/month.db" --containers "$containers" --days 31 \
  --interval 60 --seed 3 --end "$end" >/dev/null
printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/month.db" >"$work/korvana2"

# Inside the sandbox: alternate the two runs, print one "svg NS" or "html NS" line per run.
cat >"$work/runs.sh" <<'INNER'
set -euo pipefail
zelkview=$1 work=$2 repeat=$3
range=(--id 1001 --from "2025-11-16 12:00" --to "2025-12-16 12:00")
"$zelkview" "${range[@]}" --html "$work/warm.html"  # the file into the page cache
for _ in $(seq "$repeat"); do
  for form in svg html; do
    start=$(date +%s%N)
    "$zelkview" "${range[@]}" "--$form" "$work/page.$form"
    echo "$form $(($(date +%s%N) - start))"
  done
done
INNER
TZ=UTC bash scripts/zv-sandbox.sh --config "$work/korvana2" -- \
  bash "$work/runs.sh" "$zelkview" "$work" "$repeat" >"$work/times"

median() { grep "^$1 " "$work/times" | cut -d' ' -f2 | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
svg=$(median svg)
html=$(median html)
awk -v svg="$svg" -v html="$html" -v svg_bytes="$(stat -c %s "$work/page.svg")" \
  -v html_bytes="$(stat -c %s "$work/page.html")" -v rows="$containers" 'BEGIN {
  printf "containers   %d, 30 days of one-minute samples (SQLite)\n", rows
  printf "svg          %.3f s  %d bytes\n", svg / 1e9, svg_bytes
  printf "html         %.3f s  %d bytes (target under 300 KB)\n", html / 1e9, html_bytes
  printf "html / svg   %.2f (target at most 1.20)\n", html / svg
}'
