#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the npm tools of the HTML page tests (the Nu HTML checker,
# axe-core, puppeteer-core) into DIR from the pinned lock file beside this
# script; does nothing when DIR already holds that lock file's packages.
#
# Usage: install_tools.sh DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dir=$1
mkdir -p "$dir"
stamp=$dir/node_modules/.zv-installed-lock
if cmp -s "$here/package-lock.json" "$stamp"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dir/"
# puppeteer-core downloads no browser: the tests drive Debian's chromium.
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
cp "$here/package-lock.json" "$stamp"
