#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command as root inside a private mount namespace in which test files
# are placed over the fixed system paths zelkview reads.  Nothing on the host
# changes: /etc and /usr/share get a throw-away overlay whose upper layer lives
# in a temporary directory that is removed afterwards.
#
# Usage: zv-sandbox.sh [options] -- CMD [ARG...]
#   --config FILE       placed at /etc/sysconfig/korvana2 (default: no
#                       configuration file, whatever the host has)
#   --config-readonly FILE  placed at /etc/sysconfig/korvana2.readonly
#   --helper FILE       placed (mode 0755) at the panel helper path
#   --helper-answer TXT helper is a script printing TXT and a newline
#   --no-helper         no panel helper at all
#                       (default: a helper answering "true")
#   --passwd FILE       placed at /etc/passwd (an empty FILE name removes it)
#   --group FILE        placed at /etc/group
#   --login-defs FILE   placed at /etc/login.defs (an empty FILE name removes it)
#   --file SRC DEST     any further file, DEST under /etc or /usr/share
#   --proc-tmpfs        a tmpfs is mounted over /proc before CMD runs; it holds
#                       only a `self` link into the real procfs, so that
#                       runtimes reading /proc/self/maps (sanitizers) still work
#
# CMD runs as root with the sandbox's working directory unchanged; use
# `setpriv --reuid U --regid G --clear-groups` or `unshare --user` inside CMD
# for other callers.  The exit status is CMD's.
set -euo pipefail

readonly HELPER_PATH=/usr/share/korvana3/scripts/korvana-hostbridge-helper

if [[ "${ZV_SANDBOX_INSIDE:-}" != 1 ]]; then
  work=$(mktemp -d /tmp/zv-sandbox.XXXXXX)
  status=0
  ZV_SANDBOX_INSIDE=1 ZV_SANDBOX_WORK="$work" \
    unshare --mount --propagation private -- "$0" "$@" || status=$?
  rm -rf "$work"
  exit "$status"
fi

# Inside the namespace from here on.
work=$ZV_SANDBOX_WORK
unset ZV_SANDBOX_INSIDE ZV_SANDBOX_WORK
# A tmpfs keeps the overlay layers off the host's disk and off its mount table.
mount -t tmpfs -o mode=0755 zv-sandbox "$work"
mkdir -p "$work/etc/u" "$work/etc/w" "$work/share/u" "$work/share/w"
# The overlay's root takes the upper directory's mode: keep it world-readable.
chmod 0755 "$work/etc/u" "$work/share/u"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc/u,workdir=$work/etc/w" /etc
mount -t overlay overlay -o "lowerdir=/usr/share,upperdir=$work/share/u,workdir=$work/share/w" /usr/share

# Places SRC at DEST with MODE, creating parent directories world-readable.
place() {
  local src=$1 dest=$2 mode=$3
  mkdir -p "$(dirname "$dest")"
  chmod 0755 "$(dirname "$dest")"
  cat "$src" >"$dest.zv-new"
  chmod "$mode" "$dest.zv-new"
  mv -f "$dest.zv-new" "$dest"
}

# Without --config the sandbox has no configuration, whatever the host has.
rm -f /etc/sysconfig/korvana2 /etc/sysconfig/korvana2.readonly

helper_mode=default
proc_tmpfs=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --config) place "$2" /etc/sysconfig/korvana2 0644; shift 2 ;;
    --config-readonly) place "$2" /etc/sysconfig/korvana2.readonly 0644; shift 2 ;;
    --helper) place "$2" "$HELPER_PATH" 0755; helper_mode=given; shift 2 ;;
    --helper-answer)
      printf '#!/bin/sh\nprintf "%%s\\n" %q\n' "$2" >"$work/answer"
      place "$work/answer" "$HELPER_PATH" 0755; helper_mode=given; shift 2 ;;
    --no-helper) rm -f "$HELPER_PATH"; helper_mode=none; shift ;;
    --passwd)
      if [[ -z "$2" ]]; then rm -f /etc/passwd; else place "$2" /etc/passwd 0644; fi
      shift 2 ;;
    --group) place "$2" /etc/group 0644; shift 2 ;;
    --login-defs)
      if [[ -z "$2" ]]; then rm -f /etc/login.defs; else place "$2" /etc/login.defs 0644; fi
      shift 2 ;;
    --file)
      case $3 in
        /etc/*|/usr/share/*) place "$2" "$3" 0644 ;;
        *) echo "zv-sandbox: --file destination must be under /etc or /usr/share: $3" >&2; exit 125 ;;
      esac
      shift 3 ;;
    --proc-tmpfs) proc_tmpfs=1; shift ;;
    --) shift; break ;;
    *) echo "zv-sandbox: unknown option: $1" >&2; exit 125 ;;
  esac
done
[[ $# -gt 0 ]] || { echo "zv-sandbox: no command given" >&2; exit 125; }

if [[ $helper_mode == default ]]; then
  printf '#!/bin/sh\necho true\n' >"$work/answer"
  place "$work/answer" "$HELPER_PATH" 0755
fi
if [[ $proc_tmpfs == 1 ]]; then
  mkdir "$work/proc"
  mount --rbind /proc "$work/proc"
  mount -t tmpfs -o mode=0755 zv-noproc /proc
  ln -s "$work/proc/self" /proc/self
fi
exec "$@"
