#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Start-up benchmark (not a test): what linking the C++ runtime into the
# binary would save every run.  Two Release binaries of the same objects:
# zelkview as the Release build links it (SQLite from its archive, fmt and
# spdlog header-only, the C++ runtime shared) and zelkview-static-runtime,
# built only in bench trees, with libstdc++ and libgcc linked in; on a short
# report: the usage summary over 10 minutes of a small SQLite
# database (ZV_BENCH_CONTAINERS containers, default 20, one day of one-minute
# samples), whole process against sqlite3 running the statement zelkview
# runs; and each binary's --version without the panel helper (process start,
# libraries, exit).  Medians of ZV_BENCH_REPEAT runs (default 201) after one
# untimed run, the runs of the two sides alternating; then the shared
# libraries each binary loads (ldd).
# Needs root (the sandbox places the configuration); uses only the
# repository and Debian packages (sqlite3, libbenchmark-dev).
#   bench/startup_bench.sh [BUILD_DIR]      (default build-bench-startup, built here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-startup}
repeat=${ZV_BENCH_REPEAT:-201}
containers=${ZV_BENCH_CONTAINERS:-20}

# Only the build type and the benchmarks are set, so that an existing Release
# tree is reused as it is.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target zelkview zelkview-static-runtime zv-gendb perf_bench >/dev/null
shared=$(realpath "$build/zelkview")
static=$(realpath "$build/bench/zelkview-static-runtime")
gendb=$(realpath "$build/tools/zv-gendb")
bench=$(realpath "$build/bench/perf_bench")

work=$(mktemp -d /tmp/zv-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
end=1765886400
"$gendb" --sqlite "$work/short.db" --containers "$containers" --days 1 --interval 60 --seed 7 \
  --end "$end" --first-uid 1000 >/dev/null
printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/short.db" >"$work/sqlite.cfg"
utc() { TZ=UTC date -d "@$1" '+%Y-%m-%d %H:%M:%S'; }
range=(--from "$(utc $((end + 60 - 600)))" --to "$(utc $((end + 60)))")

rows=$work/rows
measure() {  # measure [SANDBOX-OPTION...] -- BENCH-ARGS...
  local sandbox=()
  while [[ $1 != -- ]]; do sandbox+=("$1"); shift; done
  shift
  TZ=UTC TMPDIR=$work bash scripts/zv-sandbox.sh --config "$work/sqlite.cfg" "${sandbox[@]}" -- \
    "$bench" "$@" | tee -a "$rows" | sed 's/^ROW|/   /'
}
: >"$rows"
echo "== medians of $repeat runs"
for variant in shared static; do
  binary=${!variant}
  measure -- report --label "summary 10m, $containers containers, $variant runtime" \
    --zelkview "$binary" --repeat "$repeat" -- "${range[@]}"
  measure --no-helper -- start --label "--version, no panel helper, $variant runtime" \
    --zelkview "$binary" --repeat "$repeat"
done

# The same runs timed by CPU (user + system) as well as wall time: the CPU
# a process uses varies much less than its wall time on a busy machine.
cpu_times() {  # cpu_times LABEL [SANDBOX-OPTION...] -- ARGS...
  local label=$1 sandbox=()
  shift
  while [[ $1 != -- ]]; do sandbox+=("$1"); shift; done
  shift
  TZ=UTC bash scripts/zv-sandbox.sh --config "$work/sqlite.cfg" "${sandbox[@]}" -- \
    python3 - "$repeat" "$label" "$shared" "$static" "$@" <<'PY' | tee -a "$cpu_rows"
import os, statistics, sys, time
repeat, label, binaries, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:5], sys.argv[5:]
wall = {b: [] for b in binaries}
cpu = {b: [] for b in binaries}
for i in range(repeat + 1):
    for b in binaries:  # alternating, the first round untimed
        t0 = time.monotonic()
        pid = os.posix_spawn(b, [b] + args, os.environ,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
        _, status, ru = os.wait4(pid, 0)
        if i > 0:
            wall[b].append((time.monotonic() - t0) * 1000)
            cpu[b].append((ru.ru_utime + ru.ru_stime) * 1000)
for name, b in zip(("shared", "static"), binaries):
    print(f"| {label}, {name} runtime | {statistics.median(wall[b]):.2f} | "
          f"{statistics.median(cpu[b]):.2f} |")
PY
}
cpu_rows=$work/cpu_rows
: >"$cpu_rows"
echo
echo "== zelkview by CPU time: medians of $repeat runs, ms"
echo "| case | wall | CPU (user + system) |"
echo "|---|---|---|"
cpu_times "summary 10m" -- "${range[@]}"
cpu_times "--version, no panel helper" --no-helper -- --version

echo
echo "== times in ms, peak RSS in MB"
awk -F'|' '
  function mb(kb) { return sprintf("%.1f", kb / 1024) }
  BEGIN {
    print "| case | sqlite3 | zelkview | ratio | peak RSS zelkview / sqlite3 |"
    print "|---|---|---|---|---|"
  }
  { printf "| %s | %s | %s | %.2f | %s / %s |\n", $2, $4, $5, $5 / $4, mb($6), mb($7) }' "$rows"
echo
for variant in shared static; do
  echo "== ldd $variant runtime ($(stat -c %s "${!variant}") bytes)"
  ldd "${!variant}" | sed 's/ (0x[0-9a-f]*)$//'
done
