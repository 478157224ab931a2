#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every #include "..." of the sources follows the allowed edges
# that ARCHITECTURE.md lists.  Its folder table has a row per folder of src/
# and per tree outside it (tools/, bench/, fuzz/, tests/):
#   | `src/<folder>/` | <what it may include, joined by ", ", or "nothing"> | <what it holds> |
#   | `tests/`        | core, db, ..., tools/                               | ...             |
# A name without a slash is a folder of src/; "tools/", "tests/", "bench/" and
# "fuzz/" are the trees outside it.  A folder or tree may always include
# itself, and a *_test.cc under src/ may also include tests/ and tools/ (test
# support, the generator); the product files of src/ never do.  Its file table
# makes a header internal to a folder:
#   | `src/db/backend.h` | `src/db/` | <why> |
# An include is resolved as the compiler finds it: under src/, tests/, tools/
# (each is on some include path), else beside the including file.  Prints each
# forbidden include and exits 1 when there is one.
#
# Usage: check_includes.sh [SOURCE_ROOT]   (default: the checkout holding this script)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
doc=$root/ARCHITECTURE.md
trees=(tools bench fuzz tests)

declare -A allowed=() internal=()
while IFS='|' read -r _ first second _; do
  first=$(echo "$first" | tr -d '` ')
  second=$(echo "$second" | tr -d '` ')
  case $first in
    src/*.h)  # a header internal to a folder
      internal[${first#src/}]=${second#src/}
      continue
      ;;
    src/*) key=${first#src/}; key=${key%/} ;;
    tools/ | bench/ | fuzz/ | tests/) key=$first ;;
    *) continue ;;
  esac
  [[ $second == nothing ]] && second=
  allowed[$key]=" ${second//,/ } "
done <"$doc"

if [[ ${#allowed[@]} -eq 0 ]]; then
  echo "check_includes: no folder rows found in $doc" >&2
  exit 2
fi

# Prints where an include of `target` from `file` lands: a folder of src/,
# one of the trees followed by "/", or nothing (beside the file, or a system
# header).
resolve() {
  local file=$1 target=$2 tree
  if [[ $target == */* && -d src/${target%%/*} ]]; then
    echo "${target%%/*}"
    return
  fi
  for tree in tests tools; do
    if [[ -e $tree/$target ]]; then
      echo "$tree/"
      return
    fi
  done
}

failures=0
cd "$root"
while IFS= read -r file; do
  case $file in
    src/*)
      rel=${file#src/}
      if [[ $rel == */* ]]; then unit=${rel%%/*}; else unit=$rel; fi
      if [[ -z ${allowed[$unit]+set} ]]; then
        echo "$file: src/$unit is not listed in ARCHITECTURE.md"
        failures=$((failures + 1))
        continue
      fi
      ;;
    *)
      unit=${file%%/*}/
      if [[ -z ${allowed[$unit]+set} ]]; then
        echo "$file: $unit is not listed in ARCHITECTURE.md"
        failures=$((failures + 1))
        continue
      fi
      ;;
  esac
  own=$unit
  [[ $file == src/* ]] || own=${unit%/}
  while IFS= read -r hit; do
    line=${hit%%:*}
    target=$(echo "${hit#*:}" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/')
    dep=$(resolve "$file" "$target")
    [[ -n $dep ]] || continue
    [[ $dep == "$unit" ]] && continue
    if [[ $file == src/* && $file == *_test.cc && ($dep == tests/ || $dep == tools/) ]]; then
      continue
    fi
    if [[ ${allowed[$unit]} != *" $dep "* ]]; then
      echo "$file:$line: $own may not include ${dep%/} (\"$target\")"
      failures=$((failures + 1))
      continue
    fi
    owner=${internal[$target]-}
    if [[ -n $owner && $file != src/$owner* ]]; then
      echo "$file:$line: \"$target\" is internal to src/$owner"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <({
  find src -type f \( -name '*.h' -o -name '*.cc' \)
  for tree in "${trees[@]}"; do
    [[ -d $tree ]] && find "$tree" -type f \( -name '*.h' -o -name '*.cc' \)
  done
} | sort)

if [[ $failures -gt 0 ]]; then
  echo "check_includes: $failures include(s) against the edges of ARCHITECTURE.md" >&2
  exit 1
fi
echo "check_includes: every include of src/, tools/, bench/, fuzz/ and tests/ follows ARCHITECTURE.md"
