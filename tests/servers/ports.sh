# shellcheck shell=bash
# SPDX-License-Identifier: Apache-2.0
# Sourced by start.sh and start_central.sh: TCP ports on 127.0.0.1 for the
# private test servers, and the start of a server on one.
#
# A port that nothing listens on when it is chosen may be taken by another
# process (another test, another suite's servers) before the server binds
# it.  None of these servers can be told to bind a port of the kernel's
# choosing and report it, so a start that fails because its port is in use
# is tried again on another port.
#
# ZV_SERVERS_FIRST_PORT=N makes every server try port N first, unchecked;
# the test of this retry points it at a port it holds itself.

# free_port: prints a port on 127.0.0.1 that nothing accepts connections on.
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

# log_size FILE: its size in bytes, 0 when it does not exist yet.
log_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# log_since FILE OFFSET: what FILE holds past its first OFFSET bytes.
log_since() { tail -c +"$(($2 + 1))" "$1" 2>/dev/null || true; }

# start_on_free_port NAME LOG START: runs `START PORT` until it returns 0 and
# sets started_port to that PORT.  START must return non-zero when the server
# did not come up, and the server must write why into LOG.  When it failed
# because the port was already in use, START runs again on another port (at
# most 10 times in all); any other failure prints the new part of LOG and
# returns 1.
started_port=
start_on_free_port() {
  local name=$1 log=$2 start=$3 offset attempt
  for attempt in $(seq 1 10); do
    if [[ $attempt == 1 && -n ${ZV_SERVERS_FIRST_PORT:-} ]]; then
      started_port=$ZV_SERVERS_FIRST_PORT
    else
      started_port=$(free_port) || return 1
    fi
    offset=$(log_size "$log")
    if "$start" "$started_port"; then
      return 0
    fi
    if ! log_since "$log" "$offset" | grep -q "Address already in use"; then
      echo "$name did not start on port $started_port; $log says:" >&2
      log_since "$log" "$offset" | tail -n 20 >&2
      return 1
    fi
    echo "$name: port $started_port was taken before the server bound it; trying another" >&2
  done
  echo "$name did not start: every port tried was taken" >&2
  return 1
}

# mariadb_up PID SOCKET: waits until the MariaDB server PID answers on its
# SOCKET (returns 0), or has ended, or has not answered within 60 s (1).
mariadb_up() {
  local pid=$1 sock=$2
  for _ in $(seq 1 600); do
    if [[ -S $sock ]] && mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# pgbouncer_up INI LOG: starts PgBouncer as postgres with the configuration
# INI, whose logfile is LOG, and waits until it listens (returns 0), failed
# (1), or said neither within 60 s (1).  PgBouncer forks before it binds and
# exits 0 either way: its log tells ("process up", or FATAL).
pgbouncer_up() {
  local ini=$1 log=$2 offset
  offset=$(log_size "$log")
  runuser -u postgres -- pgbouncer -d -q "$ini" || return 1
  for _ in $(seq 1 600); do
    log_since "$log" "$offset" | grep -q "FATAL" && return 1
    log_since "$log" "$offset" | grep -q "process up" && return 0
    sleep 0.1
  done
  return 1
}
