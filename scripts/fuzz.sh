#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (clang 16, ZV_FUZZ=ON) and runs each one in
# turn, one process at a time, for SECONDS seconds (default 60) or
# ZV_FUZZ_RUNS executions (default 10 million), whichever comes first.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs go to $ZV_FUZZ_BUILD_DIR/corpus/<target>/ (the committed seeds
# in fuzz/corpus/ are read, never written); crashes to .../artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
runs=${ZV_FUZZ_RUNS:-10000000}
build_dir=${ZV_FUZZ_BUILD_DIR:-build-fuzz}

CC=${CC:-clang-16} CXX=${CXX:-clang++-16} \
  cmake -S . -B "$build_dir" -DZV_FUZZ=ON -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_targets -j"$(nproc)"

if (($# > 0)); then
  targets=("$@")
else
  targets=()
  for f in fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi

status=0
for t in "${targets[@]}"; do
  work="$build_dir/corpus/$t"
  artifacts="$build_dir/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  echo "== $t: up to ${seconds}s or $runs runs"
  if ! "$build_dir/fuzz/$t" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$t" 2>"$build_dir/$t.log"; then
    echo "   FAILED: see $build_dir/$t.log and $artifacts/"
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)|^#[0-9]+.*DONE' "$build_dir/$t.log" |
    sed 's/^/   /' || true
done
exit $status
