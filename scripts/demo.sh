#!/usr/bin/env bash
# Installs the build dependencies, builds zelkview and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zelkview >/dev/null
./build/zelkview --help
