#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every dependency, builds zelkview with AddressSanitizer and
# UndefinedBehaviorSanitizer (and an optimised build beside it), starts
# private PostgreSQL and MariaDB servers on loopback and runs the whole test
# suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

build_dir=${ZV_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

# An optimised build of the same sources: the load test runs its binary (a
# sanitizer build's run costs about 13 times the CPU), and the package check
# builds and lints its packages, the ones users install.  .ci/run hands over
# its default build; otherwise a Release build without the tests is made here.
if [[ -z ${ZV_OPTIMISED_BUILD_DIR:-} ]]; then
  ZV_OPTIMISED_BUILD_DIR=${build_dir}-release
  cmake -S . -B "$ZV_OPTIMISED_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$ZV_OPTIMISED_BUILD_DIR" -j"$(nproc)"
fi
ZV_OPTIMISED_BUILD_DIR=$(realpath "$ZV_OPTIMISED_BUILD_DIR")
export ZV_OPTIMISED_BUILD_DIR

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Every fuzz target runs once over its committed seeds, so inputs that once
# crashed a parser stay fixed.  The targets need clang and a build directory
# of their own; only they are built there.
fuzz_dir=${build_dir}-fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$fuzz_dir" -DZV_FUZZ=ON -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz_dir" --target fuzz_targets -j"$(nproc)"
ctest --test-dir "$fuzz_dir" --output-on-failure -j2 --timeout 300

# Backend tests need real servers: start them here and tell the tests where
# they are.  ZV_REQUIRE_SERVERS makes a missing server a failure, not a skip.
if [[ -x tests/servers/start.sh ]]; then
  servers_dir=$(mktemp -d /tmp/zv-servers.XXXXXX)
  chmod 755 "$servers_dir"
  trap 'tests/servers/stop.sh "$servers_dir" || true; rm -rf "$servers_dir"' EXIT
  tests/servers/start.sh "$servers_dir"
  # shellcheck disable=SC1091
  source "$servers_dir/env"
  export ZV_REQUIRE_SERVERS=1
fi

ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 600
