#!/usr/bin/env bash
# Regenerates the charts the README shows (readme-day.svg, readme-top.svg
# beside README.md) from the README's demo database: zv-gendb with a fixed end
# (2025-12-16 12:00 UTC), reports in TZ=UTC, so the same code draws the same
# pictures.  Must run as root (the reports run in scripts/zv-sandbox.sh).
#   scripts/readme-charts.sh [BUILD_DIR]   (default: build; needs zelkview and zv-gendb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/zv-gendb" --sqlite "$work/k.db" --end 1765886400 >/dev/null
printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/k.db" >"$work/korvana2"
chmod 755 "$work"

chart() {
  local out=$1
  shift
  TZ=UTC bash scripts/zv-sandbox.sh --config "$work/korvana2" -- "$build/zelkview" "$@" --svg "$work/chart.svg"
  cp "$work/chart.svg" "$out"
}
chart readme-day.svg --id 1101 --from "2025-12-15 12:00" --to "2025-12-16 12:00" --time-unit 1h
chart readme-top.svg --from "2025-12-15 12:00" --to "2025-12-16 12:00"
echo "readme-charts: wrote readme-day.svg and readme-top.svg"
