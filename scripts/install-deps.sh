#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages zelkview needs to build, test and package.
# Idempotent and quiet: nothing is downloaded when every package is present.
#   scripts/install-deps.sh build   build dependencies only
#   scripts/install-deps.sh test    build dependencies plus database servers and test tools
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake pkg-config git ccache
  libsqlite3-dev libpq-dev libmariadb-dev libcctz-dev
  nlohmann-json3-dev libfmt-dev libspdlog-dev
  libgtest-dev libgmock-dev
  sqlite3 util-linux
)
TEST_PACKAGES=(
  postgresql postgresql-client mariadb-server mariadb-client
  libbenchmark-dev rpm file man-db bash-completion tzdata
  clang-16 libclang-rt-16-dev
  librsvg2-bin chromium libxml2-utils libpng-dev
  prometheus python3-prometheus-client
  lintian rpmlint
  nodejs npm default-jre-headless
  pgbouncer openssl strace
)

want=("${BUILD_PACKAGES[@]}")
if [[ "${1:-build}" == "test" ]]; then
  want+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${want[@]}"; do
  # Node.js from another source (NodeSource's nodejs carries its own npm and
  # conflicts with Debian's npm package) serves the page tests as well.
  if [[ $p == nodejs || $p == npm ]] && command -v node >/dev/null && command -v npm >/dev/null; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages (${missing[*]}); run as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Packages must not start their services on install: the tests start private
# servers of their own on loopback.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  created_policy=1
fi
trap '[[ $created_policy == 1 ]] && rm -f "$policy"' EXIT

echo "install-deps: installing ${missing[*]}"
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
