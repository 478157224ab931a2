#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the DEB and RPM packages from a configured and built build tree and
# checks that each holds the binary, the manual page, the bash completion and
# its licence and changelog, and nothing that is not meant for installation;
# then runs lintian and rpmlint on them.  Any lintian error or warning and any
# rpmlint error fails (rpmlint's warnings are shown: see packaging/rpmlint.toml).
#   packaging/check-packages.sh BUILD_DIR
#   packaging/check-packages.sh --optimised
# With --optimised the build tree is the one ZV_OPTIMISED_BUILD_DIR names
# (scripts/test.sh sets it: the optimised build whose packages users
# install); the check is skipped when it is not set.
# Exits 77 (skipped) when dpkg-deb or rpmbuild is missing, or, once every other
# check has passed, when lintian or rpmlint is.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

build_dir=${1:?usage: check-packages.sh BUILD_DIR | --optimised}
if [[ $build_dir == --optimised ]]; then
  [[ -n ${ZV_OPTIMISED_BUILD_DIR:-} ]] ||
    { echo "check-packages: ZV_OPTIMISED_BUILD_DIR is not set, skipping" >&2; exit 77; }
  build_dir=$ZV_OPTIMISED_BUILD_DIR
fi
build_dir=$(cd "$build_dir" && pwd)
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
  for want in /usr/bin/zelkview /usr/share/man/man1/zelkview.1.gz \
              /usr/share/bash-completion/completions/zelkview "${@:3}"; do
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
check_list DEB "$deb_list" /usr/share/doc/zelkview/copyright /usr/share/doc/zelkview/changelog.gz
[[ $(dpkg-deb -f "$deb" Package) == zelkview ]] || { echo "FAIL: DEB package name" >&2; failures=$((failures + 1)); }
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || { echo "FAIL: DEB version" >&2; failures=$((failures + 1)); }

# The database clients are loaded at run time, so they must be named by hand.
# SQLite is linked: from its shared library, found by dpkg-shlibdeps, unless
# the build links it from its archive (ZV_FEWER_SHARED_LIBS, Release builds).
deb_depends=$(dpkg-deb -f "$deb" Depends)
depends=(libpq5 libmariadb3)
if grep -qx 'ZV_FEWER_SHARED_LIBS:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  ! grep -Eq "(^|, )libsqlite3-0( |,|$)" <<<"$deb_depends" ||
    { echo "FAIL: DEB depends on libsqlite3-0, though SQLite is linked in: $deb_depends" >&2; failures=$((failures + 1)); }
else
  depends+=(libsqlite3-0)
fi
for dep in "${depends[@]}"; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$deb_depends" ||
    { echo "FAIL: DEB does not depend on $dep: $deb_depends" >&2; failures=$((failures + 1)); }
done
rpm_requires=$(rpm -qp --requires "$rpm_file" 2>/dev/null)
for dep in 'libpq.so.5()(64bit)' 'libmariadb.so.3()(64bit)'; do
  grep -Fqx "$dep" <<<"$rpm_requires" ||
    { echo "FAIL: RPM does not require $dep" >&2; failures=$((failures + 1)); }
done

rpm_list=$(rpm -qlp "$rpm_file" 2>/dev/null)
check_list RPM "$rpm_list" /usr/share/licenses/zelkview/LICENSE
[[ $(rpm -qp --queryformat '%{NAME} %{VERSION}' "$rpm_file" 2>/dev/null) == "zelkview $version" ]] ||
  { echo "FAIL: RPM name or version" >&2; failures=$((failures + 1)); }
# The RPM must not claim directories that the system's packages own.
if grep -Eqx '/usr|/usr/bin|/usr/share|/usr/share/man|/usr/share/man/man1|/usr/share/bash-completion(/completions)?|/usr/share/licenses' <<<"$rpm_list"; then
  echo "FAIL: RPM owns system directories" >&2
  failures=$((failures + 1))
fi

# The licence: named in both packages, its text marked as such in the RPM.
[[ $(rpm -qp --queryformat '%{LICENSE}' "$rpm_file" 2>/dev/null) == Apache-2.0 ]] ||
  { echo "FAIL: RPM License tag" >&2; failures=$((failures + 1)); }
[[ $(rpm -qp --licensefiles "$rpm_file" 2>/dev/null) == /usr/share/licenses/zelkview/LICENSE ]] ||
  { echo "FAIL: RPM does not mark LICENSE as its licence" >&2; failures=$((failures + 1)); }
deb_file() { dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ".$1"; }
grep -Eqx 'License: Apache-2.0' <(deb_file /usr/share/doc/zelkview/copyright) ||
  { echo "FAIL: DEB copyright file does not name Apache-2.0" >&2; failures=$((failures + 1)); }

# The newest changelog entry is the packaged version: a version change needs
# an entry in packaging/changelog.
deb_top=$(deb_file /usr/share/doc/zelkview/changelog.gz | gzip -dc | head -n 1)
[[ $deb_top == "zelkview ($version) "* ]] ||
  { echo "FAIL: DEB changelog starts with '$deb_top', not version $version" >&2; failures=$((failures + 1)); }
rpm_top=$(rpm -qp --changelog "$rpm_file" 2>/dev/null | head -n 1)
[[ $rpm_top == *" - $version-"* ]] ||
  { echo "FAIL: RPM changelog starts with '$rpm_top', not version $version" >&2; failures=$((failures + 1)); }

if ((failures > 0)); then
  echo "DEB files:" >&2; echo "$deb_list" >&2
  echo "RPM files:" >&2; echo "$rpm_list" >&2
  exit 1
fi
echo "both packages hold the binary, the manual page, the completion, the licence and the changelog"

missing_linter=0
if command -v lintian >/dev/null; then
  # lintian warns when run as root unless told that it is meant.
  lintian_args=(--fail-on "error,warning")
  [[ $(id -u) -ne 0 ]] || lintian_args+=(--allow-root)
  if ! lintian "${lintian_args[@]}" "$deb"; then
    echo "FAIL: lintian reports errors or warnings on $(basename "$deb")" >&2
    failures=$((failures + 1))
  fi
else
  echo "check-packages: lintian not installed" >&2
  missing_linter=1
fi
if command -v rpmlint >/dev/null; then
  if ! rpmlint -c "$source_dir/packaging/rpmlint.toml" "$rpm_file"; then
    echo "FAIL: rpmlint reports errors on $(basename "$rpm_file")" >&2
    failures=$((failures + 1))
  fi
else
  echo "check-packages: rpmlint not installed" >&2
  missing_linter=1
fi
((failures == 0)) || exit 1
echo "lintian and rpmlint find no error"
if ((missing_linter)); then
  echo "check-packages: skipping, a linter is missing" >&2
  exit 77
fi
