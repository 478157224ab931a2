#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Quick start: installs the build dependencies, builds zelkview (Release),
# generates a demo statistics database (200 containers over 3 days, SQLite)
# and runs several real reports on it, two of them drawn as SVG charts and one
# written as an HTML page.
#
# zelkview reads fixed system paths (/etc/sysconfig/korvana2 and the panel
# helper /usr/share/korvana3/scripts/korvana-hostbridge-helper).  The reports
# therefore run as root inside a private mount namespace (scripts/zv-sandbox.sh)
# in which a demo configuration and a stand-in helper answering "true" are
# mounted over those paths.  Nothing on the host is changed.
#
# Environment: ZV_DEMO_BUILD_DIR (default build-demo) is where the build and
# the demo database go.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then
  echo "demo.sh: run as root: it installs packages and uses a private mount namespace" >&2
  exit 1
fi

bash scripts/install-deps.sh build

build_dir=${ZV_DEMO_BUILD_DIR:-build-demo}
echo "== Building zelkview (Release) in $build_dir"
# Warnings stay warnings here: a user's compiler may warn where ours does not.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF -DZV_WERROR=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target zelkview zv-gendb >/dev/null 2>&1 ||
  cmake --build "$build_dir" -j1 --target zelkview zv-gendb  # show what failed
zelkview=$(realpath "$build_dir/zelkview")

demo_dir=$(realpath "$build_dir")/demo
mkdir -p "$demo_dir"
db=$demo_dir/korvana2.db
rm -f "$db"
echo "== Generating a demo database: 200 containers, 3 days of one-minute samples"
"$build_dir/tools/zv-gendb" --sqlite "$db" --containers 200 --days 3 --interval 60 --seed 1

config=$demo_dir/korvana2
cat >"$config" <<EOF
# Demo configuration, mounted over /etc/sysconfig/korvana2 for the demo only.
db_type=sqlite
db_path=$db
server_id=localhost
EOF

# Runs zelkview with the given options inside the sandbox, showing the command.
report() {
  local title=$1
  shift
  echo
  echo "== $title"
  echo "\$ zelkview $*"
  bash scripts/zv-sandbox.sh --config "$config" -- "$zelkview" "$@" || echo "(zelkview ended with status $?)"
}

# The container with the highest average CPU over the last day, and the user
# whom the MySQL Quellor restricted most often in the last hour.
busiest=$(sqlite3 "$db" "SELECT id FROM korvana2_history WHERE id != 0 AND created > (SELECT MAX(created) FROM korvana2_history) - 86400 GROUP BY id ORDER BY AVG(cpu) DESC, id LIMIT 1")
restricted=$(sqlite3 "$db" "SELECT uid FROM korvana2_history_quell WHERE cause_of_restrict != 0 AND ts > (SELECT MAX(ts) FROM korvana2_history_quell) - 3600 GROUP BY uid ORDER BY COUNT(*) DESC, uid LIMIT 1")
series_columns=From,To,aCPU,uCPU,mCPU,lCPU,CPUf,aEP,EPf,aPMem,uPMem,PMemF,aIO,IOf

report "Usage summary: the 10 busiest containers of the last day (CPU in % of one core)" --period 1d
report "Containers that averaged at least 80% of their CPU or memory limits over the last day" \
  --period 1d --by-usage cpu,vmem,pmem --percentage 80 --limit 5 \
  --show-columns ID,aCPU,uCPU,lCPU,aVMem,uVMem,lVMem,aPMem,uPMem,lPMem
report "Containers with memory faults in the last day, most physical-memory faults first" \
  --period 1d --by-fault pmem,vmem --order-by pmemf --limit 5 \
  --show-columns ID,aVMem,lVMem,VMemF,aPMem,lPMem,PMemF
report "Time series of container $busiest: the last hour in 10-minute steps" \
  --id "$busiest" --period 1h --time-unit 10m --show-columns "$series_columns"
report "The same as JSON, in 20-minute steps" \
  --id "$busiest" --period 1h --time-unit 20m --show-columns "$series_columns" --json
chart_day=$demo_dir/day.svg
chart_top=$demo_dir/top.svg
report "Chart of container $busiest over the last day, by hour" \
  --id "$busiest" --period 1d --time-unit 1h --svg "$chart_day"
report "Chart of the 10 busiest containers of the last day against their limits" \
  --period 1d --svg "$chart_top"
page=$demo_dir/page.html
report "The same day of container $busiest as a page for its owner" \
  --id "$busiest" --period 1d --html "$page"
echo "The charts are in $chart_day and $chart_top, the page in $page (open them in a web browser)."
report "MySQL Quellor history: the first 10 records of the last 10 minutes" --dbquell --period 10m
report "MySQL Quellor history of user $restricted over the last hour (C, R, W: restricted for CPU, reads, writes)" \
  --dbquell --id "$restricted" --period 1h

echo
echo "The demo database is $db; try your own reports with:"
echo "  bash scripts/zv-sandbox.sh --config $config -- $zelkview --help"
