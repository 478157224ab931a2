#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks check_includes.sh itself on a small tree: allowed edges pass, a
# forbidden include, an include of the level above, a folder without a row, a
# tree outside src/ reaching a folder its row does not name, a product file of
# src/ including test support, and a header internal to its folder included
# from elsewhere fail with a line naming the file.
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
| `tools/` | low | the generator |
| `tests/` | low, high, tools/ | the tests |

| File | Only from | Why |
|---|---|---|
| `src/low/inner.h` | `src/low/` | internal |
DOC
mkdir -p "$tree/tools" "$tree/tests/support"
printf '#include "low/a.h"\n#include "gen.h"\n' >"$tree/tools/gen.cc"
printf '#include "low/a.h"\n' >"$tree/tools/gen.h"
printf '#include "high/b.h"\n#include "gen.h"\n#include "support/help.h"\n' >"$tree/tests/t.cc"
printf '#include <string>\n' >"$tree/tests/support/help.h"
printf '#include "support/help.h"\n#include "low/inner.h"\n' >"$tree/src/low/a_test.cc"
printf '#include "low/a.h"\n' >"$tree/src/low/inner.h"
printf '#include <vector>\n#include "low/a.h"\n' >"$tree/src/low/a.h"
printf '#include "low/a.h"\n  #  include "high/b.h"\n' >"$tree/src/high/b.cc"
printf '#include "high/b.h"\n' >"$tree/src/main.cc"
expect 0 "follows ARCHITECTURE.md"

printf '#include "high/b.h"\n' >>"$tree/src/low/a.h"
expect 1 "src/low/a.h:3: low may not include high (\"high/b.h\")"
printf '#include <vector>\n#include "low/a.h"\n' >"$tree/src/low/a.h"

printf '#include "low/a.h"\n' >"$tree/src/main.cc"
expect 1 "src/main.cc:1: main.cc may not include low"
printf '#include "high/b.h"\n' >"$tree/src/main.cc"

mkdir "$tree/src/extra"
printf '#include "low/a.h"\n' >"$tree/src/extra/c.h"
expect 1 "src/extra/c.h: src/extra is not listed in ARCHITECTURE.md"
rm -r "$tree/src/extra"

printf '#include "high/b.h"\n' >>"$tree/tools/gen.h"
expect 1 "tools/gen.h:2: tools may not include high (\"high/b.h\")"
printf '#include "low/a.h"\n' >"$tree/tools/gen.h"

printf '#include "support/help.h"\n' >>"$tree/src/high/b.cc"
expect 1 "src/high/b.cc:3: high may not include tests (\"support/help.h\")"
printf '#include "low/a.h"\n  #  include "high/b.h"\n' >"$tree/src/high/b.cc"

printf '#include "low/inner.h"\n' >>"$tree/src/high/b.cc"
expect 1 "src/high/b.cc:3: \"low/inner.h\" is internal to src/low/"
printf '#include "low/a.h"\n  #  include "high/b.h"\n' >"$tree/src/high/b.cc"

printf '#include "low/inner.h"\n' >>"$tree/tests/t.cc"
expect 1 "tests/t.cc:4: \"low/inner.h\" is internal to src/low/"
printf '#include "high/b.h"\n#include "gen.h"\n#include "support/help.h"\n' >"$tree/tests/t.cc"

mkdir "$tree/fuzz"
printf '#include "low/a.h"\n' >"$tree/fuzz/f.cc"
expect 1 "fuzz/f.cc: fuzz/ is not listed in ARCHITECTURE.md"
rm -r "$tree/fuzz"
expect 0 "follows ARCHITECTURE.md"

[[ $failures -eq 0 ]] && echo "check_includes_test: all cases pass"
exit "$failures"
