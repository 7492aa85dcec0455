#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a policy library outside
# the tree against what was installed (with find_package(payroll) and with
# pkg-config), and runs net-pay runs with the installed drx74 command: with
# its own POL1 found by default, and with each library built outside.
#
# Usage: outside_policy_test.sh CMAKE BUILD_DIR POLICY_SOURCE_DIR CXX
set -euo pipefail
cmake=$1 build=$2 source=$3 cxx=$4
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install"; }

# Only the policy author's headers are installed, and each compiles on its
# own from what was installed: none of the host's (payroll/host/), and none
# that declares what only a host or the data module itself may call.
warnings=(-Wall -Wextra -Werror)
[ -f "$prefix/include/payroll/policy.h" ] || fail "policy.h not installed"
[ ! -e "$prefix/include/payroll/host" ] || fail "the host's headers are installed"
own='\b(SetError|ClearError|AllTables|FindTableDesc|FindTable|SetTableTrace|CallLibrary|'
own+='OpenDatabase|BeginRunTransaction|InstallRuntime|InstallClock|O_VARCPT|DRX74)\s*\('
if leaked="$(grep -lE "$own" "$prefix"/include/payroll/*.h)"; then
  fail "installed headers declare a host's or the data module's own routines: $leaked"
fi
for h in "$prefix"/include/payroll/*; do
  [ -f "$h" ] || fail "not a header file: $h"
  echo "#include \"payroll/$(basename "$h")\"" |
    "$cxx" -std=c++20 "${warnings[@]}" -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "$(basename "$h") does not compile alone from the installed headers"
done

# find_package(payroll) and payroll_add_policy.
"$cmake" -S "$source" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${warnings[*]}" -DCMAKE_BUILD_TYPE=Release \
  >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log"; fail "configure against the installed package"; }
"$cmake" --build "$tmp/cmake-build" >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log"; fail "build against the installed package"; }
mkdir -p "$tmp/with-cmake" "$tmp/with-pkg-config"
cp "$tmp/cmake-build/POL1.dll" "$tmp/with-cmake/"
exported="$(nm -D --defined-only --format=posix "$tmp/with-cmake/POL1.dll" |
  cut -d' ' -f1 | sort | tr '\n' ' ')"
[ "$exported" = "payroll_policy_abi_version payroll_policy_entry_1 " ] ||
  fail "the library exports: $exported"

# pkg-config, as a build without CMake does it.
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name payroll-data.pc)")"
# shellcheck disable=SC2046
"$cxx" "${warnings[@]}" $(pkg-config --variable=policy_cflags payroll-data) \
  $(pkg-config --cflags payroll-data) -shared \
  -o "$tmp/with-pkg-config/POL1.dll" "$source/outside_policy.cc" \
  $(pkg-config --libs payroll-data) || fail "build with pkg-config"
[ -f "$(pkg-config --variable=policydir payroll-data)/POL1.dll" ] ||
  fail "pkg-config's policydir does not hold the installed POL1"

drx74="$prefix/bin/drx74"
# The PostgreSQL driver is installed beside the data module, which finds it
# there.
"$drx74" --version | grep -q '^libpq [0-9]' || fail "drx74 --version: $("$drx74" --version 2>&1)"
"$drx74" demo --db "$tmp/demo.db" --employees 20 >/dev/null || fail "drx74 demo"
run=(--type 02 --class 01 --year 2026 --month 03 --period 01 --dispatch 01 --concept 0900 --quiet)
report=(--type 02 --class 01 --year 2026 --month 03 --period 01 --csv)

# The net novelties' values of a run on a fresh copy of the demo database.
net_values() {
  local db="$tmp/run-$1.db"
  shift
  cp "$tmp/demo.db" "$db"
  "$drx74" run --db "$db" "${run[@]}" "$@" >/dev/null || fail "drx74 run $*"
  "$drx74" report --db "$db" "${report[@]}" | awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $col["kind"] == "novelty" && $col["concept"] == "0900" { print $col["value"] }' | sort -u
}

installed="$(net_values installed)"
[ -n "$installed" ] || fail "the installed POL1 gave no net novelty"
[ "$installed" != "5000.00" ] || fail "the installed POL1 gave the outside library's values"
for built in with-cmake with-pkg-config; do
  values="$(net_values "$built" --policy-dir "$tmp/$built/")"
  [ "$values" = "5000.00" ] || fail "$built: net novelties worth \"$values\", not 5000.00"
done
echo "installed, built outside with CMake and pkg-config, and run"
