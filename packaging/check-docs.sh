#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that the manual page renders without warnings and that the bash
# completion loads and registers itself for zelkview.
# Exits 77 (skipped) when man is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v man >/dev/null || { echo "check-docs: man not installed, skipping" >&2; exit 77; }

warnings=$(MANWIDTH=80 man --warnings -l docs/zelkview.1 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
  echo "FAIL: the manual page renders with warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi
page=$(MANWIDTH=80 man -l docs/zelkview.1 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS CONFIGURATION "EXIT STATUS"; do
  grep -q "^$section" <<<"$page" || { echo "FAIL: manual page lacks $section" >&2; exit 1; }
done

registered=$(bash -c 'source packaging/bash-completion/zelkview && complete -p zelkview')
[[ $registered == "complete -F _zelkview zelkview" ]] || { echo "FAIL: completion: $registered" >&2; exit 1; }
# The comma-separated lists complete their last piece.
got=$(bash -c 'source packaging/bash-completion/zelkview
  COMP_WORDS=(zelkview --by-fault cpu,pm); COMP_CWORD=2; _zelkview; echo "${COMPREPLY[*]}"')
[[ $got == "cpu,pmem cpu,pmemf" ]] || { echo "FAIL: --by-fault completion gave '$got'" >&2; exit 1; }
echo "manual page and completion are fine"
