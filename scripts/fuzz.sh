#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, and runs each for a bounded time,
# all at once. Exits 1 when any target finds a fault.
#
#   bash scripts/fuzz.sh [NAME...]     # convert decimal dates sqlfmt csv (default: all)
#
# FUZZ_SECONDS: each target's time (default 60). FUZZ_JOBS: the build's
# parallel jobs (default: every processor). FUZZ_CXX: the compiler (default
# clang++). FUZZ_WERROR=ON makes its warnings errors (the gcc build is the
# warnings gate).
#
# A target starts from its seed corpus fuzz/corpus/NAME and what earlier runs
# found in build-fuzz/corpus/NAME. A finding is saved as
# build-fuzz/findings/NAME/crash-... (or leak-, timeout-, oom-); replay it
# with `build-fuzz/fuzz/fuzz_NAME FILE`, and once mended copy it into
# fuzz/corpus/NAME/ so that every test build replays it (test
# fuzz_corpus.NAME).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
dir=build-fuzz
if [ "$#" -gt 0 ]; then
  names=("$@")
else
  names=(convert decimal dates sqlfmt csv)
fi

configure=(-DPAYROLL_FUZZ=ON -DPAYROLL_TESTS=OFF -DPAYROLL_BENCH=OFF
           -DPAYROLL_WERROR="${FUZZ_WERROR:-OFF}" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# The compiler is chosen when the folder is first configured.
[ -f "$dir/CMakeCache.txt" ] || configure+=(-DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}")
cmake -S . -B "$dir" "${configure[@]}" >/dev/null
cmake --build "$dir" -j"${FUZZ_JOBS:-$(nproc)}" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$dir/logs"
pids=()
for name in "${names[@]}"; do
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz.sh: no fuzz target $name" >&2; exit 2; }
  rm -rf "$dir/findings/$name"
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  # New inputs go to the first folder; the seeds are only read.
  "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$name/" \
    "$dir/corpus/$name" "fuzz/corpus/$name" >"$dir/logs/$name.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!names[@]}"; do
  name="${names[$i]}"
  log="$dir/logs/$name.log"
  status=0
  wait "${pids[$i]}" || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  # libFuzzer's last status line: "#N DONE cov: C ft: F corp: K/SIZE ...".
  # A crash among the seeds comes before any such line.
  cov="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -n 1 || true)"
  if [ "$status" = 0 ]; then
    passed=$((passed + 1))
    echo "fuzz $name: ok, ${runs:-?} inputs in ${seconds} s (${cov:-no coverage line})"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED (exit $status) after ${runs:-?} inputs; log $log:"
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |runtime error|Test unit written' "$log" | head -n 20 | sed 's/^/    /' || true
    ls "$dir/findings/$name" | sed "s|^|    finding: $dir/findings/$name/|"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
