#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Rewrites the golden outputs (tests/golden/expected) from the binaries of a
# build directory (default: build).  Review the diff before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
exec bash "$here/golden.sh" update "$build/zelkview" "$build/tools/zv-gendb"
