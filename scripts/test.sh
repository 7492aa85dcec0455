#!/usr/bin/env bash
# Builds everything and runs the tests. With SANITIZE=1 the build goes to
# build-asan with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-asan
  flags=(-DPAYROLL_SANITIZE=ON -DPAYROLL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
else
  dir=build
  flags=()
fi
cmake -S . -B "$dir" -DPAYROLL_WERROR="${WERROR:-ON}" "${flags[@]}"
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure --timeout 600 -j"$jobs"
