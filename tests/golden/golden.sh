#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Golden end-to-end outputs: generates the fixed statistics database, runs the
# real zelkview on it for every case of cases.sh and for every example of the
# README (a fenced block whose first line is "$ zelkview ..."), and either
# compares what it printed with expected/ and the README (check) or rewrites
# them (update).  The README's examples therefore always show what this
# binary prints on that database; the charts an example writes with --svg are
# compared with (or copied to) the files of the same name beside the README.
#
# The README's servers-report examples ("# zelkview" blocks, run as root) read
# a small demo fleet made here the way the README says.
#
# Usage: golden.sh check|update ZELKVIEW ZV_GENDB
# Runs the binary as root in a private mount namespace (scripts/zv-sandbox.sh).
# Without root it checks what it can in a user namespace of its own, where it
# is root in name only: zelkview refuses to run inside any user namespace but
# the host's, which it verifies through procfs (a user namespace cannot show
# it another uid_map), so only the cases marked --no-host, which end before
# that check (help, version, usage errors, alias errors, no ZELK), run there;
# the other cases and the README's examples need root.  Without user
# namespaces either it exits 77, which CTest reports as skipped.
set -euo pipefail

mode=$1
zelkview=$(realpath "$2")
gendb=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
expected=$here/expected

case $mode in
  check | update) ;;
  *) echo "golden.sh: mode must be check or update" >&2; exit 2 ;;
esac
in_user_namespace=${ZV_GOLDEN_USER_NAMESPACE:-0}
if [[ $in_user_namespace != 1 ]] && { [[ $(id -u) -ne 0 ]] || ! unshare --mount true 2>/dev/null; }; then
  if [[ $mode == check ]] && unshare --user --map-root-user --mount true 2>/dev/null; then
    ZV_GOLDEN_USER_NAMESPACE=1 exec unshare --user --map-root-user -- bash "$0" "$@"
  fi
  echo "golden.sh: needs root and mount namespaces, or a user namespace for the --no-host" \
    "cases of a check; skipped" >&2
  exit 77
fi

work=$(mktemp -d /tmp/zv-golden.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
"$gendb" --sqlite "$work/k.db" --seed 1 --end 1765886400 2>/dev/null
chmod 644 "$work/k.db"
printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/k.db" >"$work/config"
# A fixed user database: the host's users (a hosting server has many) must not
# name the generated containers.
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$work/passwd"
printf 'root:x:0:\n' >"$work/group"
printf 'UID_MIN 1000\n' >"$work/login.defs"
fixed=(--config "$work/config" --passwd "$work/passwd" --group "$work/group"
  --login-defs "$work/login.defs")
mkdir "$work/out"

export TZ=UTC LC_ALL=C.UTF-8

# Runs one case and writes its transcript (command, standard output, standard
# error, exit status) to out/NAME.txt.  In a user namespace of its own only
# the --no-host cases run; the others are counted in $needs_host.
needs_host=0
golden() {
  local name=$1
  shift
  local sandbox=("${fixed[@]}") run_as=() no_host=0
  while [[ $1 != -- ]]; do
    case $1 in
      --as) run_as=(setpriv --reuid "$2" --regid "$2" --clear-groups); shift 2 ;;
      --helper-answer) sandbox+=(--helper-answer "$2"); shift 2 ;;
      --no-host) no_host=1; shift ;;
      *) echo "golden.sh: case $name: unknown option $1" >&2; exit 2 ;;
    esac
  done
  shift
  if [[ $in_user_namespace == 1 && $no_host == 0 ]]; then
    needs_host=$((needs_host + 1))
    return 0
  fi
  local status=0
  bash "$root/scripts/zv-sandbox.sh" "${sandbox[@]}" -- "${run_as[@]}" "$zelkview" "$@" \
    >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
  {
    printf '$ zelkview'
    printf ' %q' "$@"
    printf '\n'
    cat "$work/stdout"
    printf -- '--- standard error\n'
    cat "$work/stderr"
    printf -- '--- exit status %d\n' "$status"
  } >"$work/out/$name.txt"
}

# shellcheck source=cases.sh
source "$here/cases.sh"

if [[ $in_user_namespace == 1 ]]; then
  status=0
  for out in "$work"/out/*.txt; do
    diff -u "$expected/$(basename "$out")" "$out" || status=1
  done
  if [[ $status -ne 0 ]]; then
    echo "golden.sh: output differs from tests/golden/expected" >&2
    exit 1
  fi
  echo "golden.sh: $(ls "$work/out" | wc -l) cases match in a user namespace; $needs_host cases" \
    "and the README's examples need root in the host's user namespace"
  exit 0
fi

# The README's examples: run each command, then rebuild the README with what
# the commands printed in place of the example outputs.
readme=$root/README.md
example_rule='prev == "```" && /^\$ zelkview /'
mkdir "$work/readme"
# The examples run in charts/: the files they write (the --svg pictures the
# README shows, named as they lie beside it) land there.
mkdir "$work/charts"
n=0
while IFS= read -r command; do
  n=$((n + 1))
  eval "args=(${command#\$ zelkview })"
  (cd "$work/charts" && bash "$root/scripts/zv-sandbox.sh" "${fixed[@]}" -- "$zelkview" "${args[@]}") \
    >"$work/readme/$n.txt" 2>"$work/stderr" </dev/null || echo "(exit status $?)" >>"$work/readme/$n.txt"
  cat "$work/stderr" >>"$work/readme/$n.txt"
done < <(awk "$example_rule { print } { prev = \$0 }" "$readme")
# The servers report's examples (root's "# zelkview" blocks, several commands
# to a block) run on the README's demo fleet: four servers of one day, server3
# silent for the last two hours, 40 minutes of server2's samples missing.
"$gendb" --sqlite "$work/fleet.db" --servers 4 --containers 20 --days 1 --end 1765886400 \
  2>/dev/null
sqlite3 "$work/fleet.db" "
  DELETE FROM korvana2_history WHERE server_id = 'server3' AND created > 1765879200;
  DELETE FROM korvana2_history_x60 WHERE server_id = 'server3' AND created > 1765879200;
  DELETE FROM korvana2_history WHERE server_id = 'server2'
    AND created BETWEEN 1765850040 AND 1765852380;"
chmod 644 "$work/fleet.db"
printf 'db_type=sqlite\ndb_path=%s\nserver_id=localhost\n' "$work/fleet.db" >"$work/fleet-config"
root_rule='prev == "```" && /^# zelkview / { block = 1 } /^```$/ { block = 0 } block && /^# zelkview /'
m=0
while IFS= read -r command; do
  m=$((m + 1))
  eval "args=(${command#\# zelkview })"
  (cd "$work/charts" && bash "$root/scripts/zv-sandbox.sh" --config "$work/fleet-config" \
    "${fixed[@]:2}" -- "$zelkview" "${args[@]}") \
    >"$work/readme/root-$m.txt" 2>"$work/stderr" </dev/null ||
    echo "(exit status $?)" >>"$work/readme/root-$m.txt"
  cat "$work/stderr" >>"$work/readme/root-$m.txt"
done < <(awk "$root_rule { print } { prev = \$0 }" "$readme")
n=$((n + m))
charts=$(cd "$work/charts" && ls)
awk -v dir="$work/readme" '
  function put(file, line) {
    while ((getline line < file) > 0) print line
    close(file)
  }
  skip { if ($0 == "```") { skip = 0; print } prev = $0; next }
  root_block {
    if ($0 == "```") { root_block = 0; print }
    else if (/^# zelkview /) { print; put(dir "/root-" ++m ".txt") }
    prev = $0; next
  }
  prev == "```" && /^# zelkview / {
    print; put(dir "/root-" ++m ".txt"); root_block = 1; prev = $0; next
  }
  '"$example_rule"' {
    print; n++; file = dir "/" n ".txt"
    while ((getline line < file) > 0) print line
    close(file); skip = 1; prev = $0; next
  }
  { print; prev = $0 }' "$readme" >"$work/README.md"

if [[ $mode == update ]]; then
  rm -rf "$expected"
  cp -r "$work/out" "$expected"
  cp "$work/README.md" "$readme"
  for chart in $charts; do cp "$work/charts/$chart" "$root/$chart"; done
  echo "golden.sh: wrote $(ls "$expected" | wc -l) cases to $expected and $n examples to $readme"
  exit 0
fi
status=0
diff -ru "$expected" "$work/out" || status=1
diff -u "$readme" "$work/README.md" || status=1
for chart in $charts; do cmp "$root/$chart" "$work/charts/$chart" || status=1; done
if [[ $status -ne 0 ]]; then
  echo "golden.sh: output differs from tests/golden/expected or the README's examples" \
    "(after an intended change: tests/golden/update.sh)" >&2
  exit 1
fi
echo "golden.sh: $(ls "$work/out" | wc -l) cases and $n README examples match"
