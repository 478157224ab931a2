#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the DEB and RPM packages from a configured and built build tree and
# checks that each holds the binary, the manual page and the bash completion,
# and nothing that is not meant for installation.
#   packaging/check-packages.sh BUILD_DIR
# Exits 77 (skipped) when dpkg-deb or rpmbuild is missing.
set -euo pipefail

build_dir=$(cd "${1:?usage: check-packages.sh BUILD_DIR}" && pwd)
[[ -f $build_dir/CPackConfig.cmake ]] || { echo "no CPackConfig.cmake in $build_dir" >&2; exit 1; }
for tool in dpkg-deb rpmbuild rpm; do
  command -v "$tool" >/dev/null || { echo "check-packages: $tool not installed, skipping" >&2; exit 77; }
done

out=$(mktemp -d /tmp/zv-packages.XXXXXX)
trap 'rm -rf "$out"' EXIT
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")

failures=0
# Checks that the file list $2 (one path per line, without a leading ".") holds
# every installed file and none of the tools.
check_list() {
  local kind=$1 list=$2
  local want
  for want in /usr/bin/zelkview '/usr/share/man/man1/zelkview\.1(\.gz)?' \
              /usr/share/bash-completion/completions/zelkview; do
    if ! grep -Eqx "$want" <<<"$list"; then
      echo "FAIL: $kind package lacks $want" >&2
      failures=$((failures + 1))
    fi
  done
  if grep -Eq 'zv-gendb|/include/|\.a$' <<<"$list"; then
    echo "FAIL: $kind package holds files that are not meant to be installed:" >&2
    grep -E 'zv-gendb|/include/|\.a$' <<<"$list" >&2
    failures=$((failures + 1))
  fi
}

for generator in DEB RPM; do
  if ! cpack --config "$build_dir/CPackConfig.cmake" -G "$generator" -B "$out" >"$out/$generator.log" 2>&1; then
    cat "$out/$generator.log" >&2
    echo "FAIL: cpack -G $generator failed" >&2
    exit 1
  fi
done

deb=$(ls "$out"/*.deb)
rpm_file=$(ls "$out"/*.rpm)
echo "built $(basename "$deb") and $(basename "$rpm_file")"

deb_list=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\.||; s|/$||')
check_list DEB "$deb_list"
[[ $(dpkg-deb -f "$deb" Package) == zelkview ]] || { echo "FAIL: DEB package name" >&2; failures=$((failures + 1)); }
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || { echo "FAIL: DEB version" >&2; failures=$((failures + 1)); }

# The database clients are loaded at run time, so they must be named by hand.
deb_depends=$(dpkg-deb -f "$deb" Depends)
for dep in libpq5 libmariadb3 libsqlite3-0; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$deb_depends" ||
    { echo "FAIL: DEB does not depend on $dep: $deb_depends" >&2; failures=$((failures + 1)); }
done
rpm_requires=$(rpm -qp --requires "$rpm_file" 2>/dev/null)
for dep in 'libpq.so.5()(64bit)' 'libmariadb.so.3()(64bit)'; do
  grep -Fqx "$dep" <<<"$rpm_requires" ||
    { echo "FAIL: RPM does not require $dep" >&2; failures=$((failures + 1)); }
done

rpm_list=$(rpm -qlp "$rpm_file" 2>/dev/null)
check_list RPM "$rpm_list"
[[ $(rpm -qp --queryformat '%{NAME} %{VERSION}' "$rpm_file" 2>/dev/null) == "zelkview $version" ]] ||
  { echo "FAIL: RPM name or version" >&2; failures=$((failures + 1)); }
# The RPM must not claim directories that the system's packages own.
if grep -Eqx '/usr|/usr/bin|/usr/share|/usr/share/man|/usr/share/man/man1|/usr/share/bash-completion(/completions)?' <<<"$rpm_list"; then
  echo "FAIL: RPM owns system directories" >&2
  failures=$((failures + 1))
fi

if ((failures > 0)); then
  echo "DEB files:" >&2; echo "$deb_list" >&2
  echo "RPM files:" >&2; echo "$rpm_list" >&2
  exit 1
fi
echo "both packages hold the binary, the manual page and the completion"
