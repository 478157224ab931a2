#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks check_includes.sh itself on a small tree: allowed edges pass, a
# forbidden include, an include of the level above and a folder without a row
# fail with a line naming the file.
set -euo pipefail

check=$(cd "$(dirname "$0")" && pwd)/check_includes.sh
tree=$(mktemp -d /tmp/zv-includes.XXXXXX)
trap 'rm -rf "$tree"' EXIT
failures=0

expect() {  # expect STATUS TEXT: runs the check and compares
  local want_status=$1 want_text=$2 status=0 out
  out=$(bash "$check" "$tree" 2>&1) || status=$?
  if [[ $status -ne $want_status || $out != *"$want_text"* ]]; then
    echo "FAIL: wanted status $want_status and \"$want_text\"; got $status:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

mkdir -p "$tree/src/low" "$tree/src/high"
cat >"$tree/ARCHITECTURE.md" <<'DOC'
| Folder | May include | What it holds |
|---|---|---|
| `src/low/` | nothing | the bottom |
| `src/high/` | low | the top |
| `src/main.cc` | high | the entry |
DOC
printf '#include <vector>\n#include "low/a.h"\n' >"$tree/src/low/a.h"
printf '#include "low/a.h"\n  #  include "high/b.h"\n' >"$tree/src/high/b.cc"
printf '#include "high/b.h"\n' >"$tree/src/main.cc"
expect 0 "every include of src/ follows ARCHITECTURE.md"

printf '#include "high/b.h"\n' >>"$tree/src/low/a.h"
expect 1 "src/low/a.h:3: low may not include high (\"high/b.h\")"
printf '#include <vector>\n#include "low/a.h"\n' >"$tree/src/low/a.h"

printf '#include "low/a.h"\n' >"$tree/src/main.cc"
expect 1 "src/main.cc:1: main.cc may not include low"
printf '#include "high/b.h"\n' >"$tree/src/main.cc"

mkdir "$tree/src/extra"
printf '#include "low/a.h"\n' >"$tree/src/extra/c.h"
expect 1 "src/extra/c.h: src/extra is not listed in ARCHITECTURE.md"

[[ $failures -eq 0 ]] && echo "check_includes_test: all cases pass"
exit "$failures"
