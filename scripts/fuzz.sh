#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (clang 16, ZV_FUZZ=ON) and runs each one for
# SECONDS seconds (default 60) or ZV_FUZZ_RUNS executions (default 10
# million), whichever comes first, ZV_FUZZ_LANES targets at a time (default
# 1; one per core is the most that helps).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs go to $ZV_FUZZ_BUILD_DIR/corpus/<target>/ (the committed seeds
# in fuzz/corpus/ are read, never written); crashes to .../artifacts/<target>/.
# Ends with one line per target: executions, coverage points, features and
# the files in its artifact folder (crashes, leaks and time-outs).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
runs=${ZV_FUZZ_RUNS:-10000000}
lanes=${ZV_FUZZ_LANES:-1}
build_dir=${ZV_FUZZ_BUILD_DIR:-build-fuzz}

CC=${CC:-clang-16} CXX=${CXX:-clang++-16} \
  cmake -S . -B "$build_dir" -DZV_FUZZ=ON -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_targets -j"$(nproc)"

if (($# > 0)); then
  targets=("${@/%_fuzz/}")
  targets=("${targets[@]/%/_fuzz}")
else
  targets=()
  for f in fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi

# Runs target $1; its libFuzzer output goes to $build_dir/$1.log.
run_target() {
  local t=$1
  mkdir -p "$build_dir/corpus/$t" "$build_dir/artifacts/$t"
  echo "== $t: up to ${seconds}s or $runs runs"
  "$build_dir/fuzz/$t" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$t/" "$build_dir/corpus/$t" "fuzz/corpus/$t" \
    2>"$build_dir/$t.log"
}

status=0
running=0
for t in "${targets[@]}"; do
  if ((running >= lanes)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done

printf '%-22s %12s %6s %7s %s\n' target executions cov ft artifacts
for t in "${targets[@]}"; do
  log=$build_dir/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  final=$(grep -a -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$final")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$final")
  found=$(find "$build_dir/artifacts/$t" -type f | wc -l)
  printf '%-22s %12s %6s %7s %s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "$found"
  ((found == 0)) || status=1
done
exit $status
