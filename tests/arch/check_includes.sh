#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that every #include of src/ follows the allowed edges between folders
# that ARCHITECTURE.md lists.  Its folder table has a row per folder:
#   | `src/<folder>/` | <what it may include: folders joined by ", ", or "nothing"> | <what it holds> |
# A folder may always include itself.  Prints each forbidden include and exits
# 1 when there is one.
#
# Usage: check_includes.sh [SOURCE_ROOT]   (default: the checkout holding this script)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
doc=$root/ARCHITECTURE.md

declare -A allowed=()
while IFS='|' read -r _ folder edges _; do
  folder=$(echo "$folder" | tr -d '` ')
  [[ $folder == src/* ]] || continue
  folder=${folder#src/}
  folder=${folder%/}
  edges=$(echo "$edges" | tr -d '` ')
  [[ $edges == nothing ]] && edges=
  allowed[$folder]=" ${edges//,/ } "
done <"$doc"

if [[ ${#allowed[@]} -eq 0 ]]; then
  echo "check_includes: no folder rows found in $doc" >&2
  exit 2
fi

failures=0
cd "$root"
while IFS= read -r file; do
  rel=${file#src/}
  if [[ $rel == */* ]]; then folder=${rel%%/*}; else folder=$rel; fi
  if [[ -z ${allowed[$folder]+set} ]]; then
    echo "$file: src/$folder is not listed in ARCHITECTURE.md"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r hit; do
    line=${hit%%:*}
    target=$(echo "${hit#*:}" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/')
    [[ $target == */* ]] || continue
    dep=${target%%/*}
    [[ -d src/$dep ]] || continue
    [[ $dep == "$folder" ]] && continue
    if [[ ${allowed[$folder]} != *" $dep "* ]]; then
      echo "$file:$line: $folder may not include $dep (\"$target\")"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cc' \) | sort)

if [[ $failures -gt 0 ]]; then
  echo "check_includes: $failures include(s) against the edges of ARCHITECTURE.md" >&2
  exit 1
fi
echo "check_includes: every include of src/ follows ARCHITECTURE.md"
