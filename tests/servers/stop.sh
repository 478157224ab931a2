#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stops the servers tests/servers/start.sh started under DIR, by the pids
# they wrote there.  Safe to run when they are already stopped.
#   tests/servers/stop.sh DIR
set -uo pipefail

dir=${1:?usage: stop.sh DIR}

stop_pid() {
  local pidfile=$1 sig=$2 pid
  [[ -f $pidfile ]] || return 0
  pid=$(head -n1 "$pidfile")
  [[ $pid =~ ^[0-9]+$ ]] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill "-$sig" "$pid" 2>/dev/null
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

stop_pid "$dir/pg/data/postmaster.pid" INT    # fast shutdown
stop_pid "$dir/mysql/mysqld.pid" TERM
exit 0
