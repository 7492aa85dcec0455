#!/usr/bin/env bash
# Builds the Debian package with CPack, checks what it holds and what it
# depends on (dpkg-deb), unpacks it into a temporary root and runs a demo
# and a net-pay run with the unpacked command: every library and policy it
# loads comes from that root, nothing from the build tree.
#
# Usage: deb_package_test.sh CPACK BUILD_DIR VERSION
# Exits 77 (skipped) where dpkg-deb or dpkg-shlibdeps (dpkg-dev) is missing.
set -euo pipefail
cpack=$1 build=$2 version=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian package dpkg-dev)"; exit 77; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = drx74 ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libsqlite3 libpq5; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done

# What cmake --install installs, under /usr.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$tmp/contents"
for f in /usr/bin/drx74 /usr/lib/libpayroll-data.so /usr/lib/libpayroll-pg.so /usr/lib/libpayroll-calc.so \
         /usr/lib/libDRX74.so /usr/lib/drx74/policies/POL1.dll /usr/share/man/man1/drx74.1 \
         /usr/share/bash-completion/completions/drx74 /usr/include/payroll/policy.h \
         /usr/include/payroll/globals.h /usr/lib/cmake/payroll/payrollConfig.cmake \
         /usr/lib/cmake/payroll/PayrollPolicy.cmake /usr/lib/pkgconfig/payroll-data.pc; do
  grep -qx -- "$f" "$tmp/contents" || grep -qx -- "${f/\/lib\//\/lib\/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x)\/}" "$tmp/contents" ||
    fail "the package lacks $f"
done
! grep -q '^/usr/include/payroll/host' "$tmp/contents" || fail "the package holds the host's headers"
! grep -vq '^/usr' "$tmp/contents" || fail "the package installs outside /usr: $(grep -v '^/usr' "$tmp/contents" | head -3)"

# Unpacked into a root of its own.
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
drx74="$root/usr/bin/drx74"
[ -x "$drx74" ] || fail "no command in the unpacked package"
# Run paths: only relative to the file itself.
while IFS= read -r elf; do
  runpath="$(readelf -d "$elf" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')"
  [ -z "$runpath" ] && continue
  IFS=: read -ra entries <<<"$runpath"
  for e in "${entries[@]}"; do
    case "$e" in '$ORIGIN'*) ;; *) fail "$elf has the run path $e" ;; esac
  done
done < <(find "$root" -type f \( -name '*.so' -o -name '*.dll' -o -path '*/bin/*' \))

cd "$tmp"
env -i PATH=/usr/bin:/bin HOME="$tmp" "$drx74" demo --db "$tmp/demo.db" --employees 60 >"$tmp/demo.out" 2>&1 ||
  { cat "$tmp/demo.out"; fail "demo with the unpacked command"; }
env -i PATH=/usr/bin:/bin HOME="$tmp" LD_DEBUG=libs LD_DEBUG_OUTPUT="$tmp/ld" "$drx74" run --db "$tmp/demo.db" \
  --type 02 --class 01 --year 2026 --month 03 --period 01 --dispatch 01 --concept 0900 --quiet \
  >"$tmp/run.out" 2>"$tmp/run.err" || { cat "$tmp/run.out" "$tmp/run.err"; fail "net-pay run with the unpacked command"; }
grep -q '^Dispatch 01 written' "$tmp/run.out" || { cat "$tmp/run.out"; fail "the run wrote no dispatch"; }
# Every library of the project it loaded, POL1 among them, is the root's.
loaded="$(cat "$tmp"/ld.* | sed -n 's/.*calling init: //p' | sort -u)"
grep -q "$root/usr/lib/drx74/policies/POL1.dll" <<<"$loaded" || fail "POL1 was not loaded from the package: $loaded"
for name in libpayroll-data.so libpayroll-calc.so libDRX74.so POL1.dll; do
  while IFS= read -r path; do
    [[ "$path" == "$root"/* ]] || fail "$name loaded from $path, not from the package"
  done < <(grep "/$name\$" <<<"$loaded")
done
echo "PASS: $(basename "$deb"): $(wc -l <"$tmp/contents") entries, Depends: $depends"
