#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Puts the licence identifier at the top of every source file that lacks it:
# C++ sources and headers, shell scripts (with or without the .sh suffix), the
# bash completion, the CMake files and the manual page.  The line goes after a
# shebang or an editor mode line, which must stay first.  Running it again
# changes nothing.
#   scripts/spdx.sh           add the line where it is missing
#   scripts/spdx.sh --check   list the files that lack it; exit 1 if any does
set -euo pipefail
cd "$(dirname "$0")/.."

readonly id='SPDX-License-Identifier: Apache-2.0'

check=0
case ${1:-} in
  '') ;;
  --check) check=1 ;;
  *) echo "usage: scripts/spdx.sh [--check]" >&2; exit 2 ;;
esac

# Prints the files of the source tree, NUL-separated: in a git checkout the
# tracked files and the new ones git does not ignore, elsewhere every file
# outside the build trees.
list_files() {
  if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" ]]; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -path ./.git -o -path './build*' \) -prune -o -type f -print0 | sed -z 's|^\./||'
  fi
}

# Prints the comment marker of file $1, or nothing when it is not a source file.
comment_of() {
  local file=$1 first
  case $file in
    *.cc | *.h | *.cpp | *.hpp) echo '//'; return ;;
    *.sh | *.bash | *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt | */bash-completion/*) echo '#'; return ;;
    *.[1-8]) echo '.\"'; return ;;
  esac
  # Scripts without a suffix, such as CI entry points, are known by their shebang.
  first=$(head -n 1 -- "$file" | head -c 256 | tr -d '\0')
  if [[ $first =~ ^\#!.*[/\ ](ba)?sh([[:space:]]|$) ]]; then
    echo '#'
  fi
}

# True when the identifier is among the first lines of file $1.
has_id() {
  head -n 3 -- "$1" | grep -Fq "$id"
}

# Inserts the identifier into file $1 with comment marker $2, after a first
# line that must stay first (a shebang, an editor mode line, a roff
# preprocessor hint).  Rewrites the file in place so that its mode is kept.
add_id() {
  local file=$1 marker=$2 first tmp
  tmp=$(mktemp)
  IFS= read -r first <"$file" || true
  if [[ $first == '#!'* || $first == *'-*-'*'-*-'* || $first == "'\\\""* ]]; then
    {
      printf '%s\n' "$first"
      printf '%s %s\n' "$marker" "$id"
      tail -n +2 -- "$file"
    } >"$tmp"
  else
    {
      printf '%s %s\n' "$marker" "$id"
      cat -- "$file"
    } >"$tmp"
  fi
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

lacking=0
while IFS= read -r -d '' file; do
  [[ -f $file && ! -L $file ]] || continue
  marker=$(comment_of "$file")
  [[ -n $marker ]] || continue
  has_id "$file" && continue
  if ((check)); then
    echo "$file"
    lacking=$((lacking + 1))
  else
    add_id "$file" "$marker"
    echo "added: $file"
  fi
done < <(list_files)

if ((check && lacking > 0)); then
  echo "spdx: $lacking file(s) lack '$id'; run scripts/spdx.sh" >&2
  exit 1
fi
exit 0
