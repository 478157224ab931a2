#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes readme-page.png, the README's picture of an --html page: the page of
# one container of the demo database over its last day, drawn by a headless
# Chromium at 1100 px wide.  Run scripts/demo.sh first (it builds zelkview
# and the database in build-demo).  Needs root (the sandbox).
#   scripts/readme-page.sh [ID]   (default 1019)
set -euo pipefail
cd "$(dirname "$0")/.."
id=${1:-1019}
build_dir=${ZV_DEMO_BUILD_DIR:-build-demo}
demo_dir=$(realpath "$build_dir")/demo
if [[ ! -f $demo_dir/korvana2.db || ! -f $demo_dir/korvana2 ]]; then
  echo "readme-page.sh: no demo database in $demo_dir; run scripts/demo.sh first" >&2
  exit 1
fi
page=$demo_dir/page-$id.html
bash scripts/zv-sandbox.sh --config "$demo_dir/korvana2" -- \
  "$build_dir/zelkview" --id "$id" --period 1d --html "$page"
profile=$(mktemp -d /tmp/zv-readme-chromium.XXXXXX)
trap 'rm -rf "$profile"' EXIT
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --hide-scrollbars --window-size=1100,1500 \
  --screenshot="$PWD/readme-page.png" "file://$page" 2>/dev/null
echo "readme-page.sh: readme-page.png shows $page"
