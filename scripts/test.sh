#!/usr/bin/env bash
# Builds everything and runs every test with ctest, whatever was configured
# in the build folder before (the demo's build, say): the tests are always
# switched on, and a run that finds no test fails. With SANITIZE=1 the build
# goes to build-asan with AddressSanitizer and UndefinedBehaviorSanitizer.
# WERROR=OFF lets warnings pass (default: they are errors).
#
# The output ends with a summary: the failed tests, why tests were skipped
# (the PostgreSQL tests, without PAYROLL_TEST_PG), and the line
# "tests: N passed, N failed, N skipped". The exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
# Policy libraries load only from folders their group cannot write: the
# build tree is made so whatever the caller's umask.
umask 022
jobs="$(nproc)"
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-asan
  flags=(-DPAYROLL_SANITIZE=ON -DPAYROLL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
else
  dir=build
  flags=(-DPAYROLL_BENCH=ON)
fi
cmake -S . -B "$dir" -DPAYROLL_TESTS=ON -DPAYROLL_WERROR="${WERROR:-ON}" "${flags[@]}"
cmake --build "$dir" -j"$jobs"

results="$PWD/$dir/test-results.xml"
rm -f "$results"
status=0
ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 600 -j"$jobs" \
  --output-junit "$results" || status=$?

echo
echo "== test summary ($dir)"
if [ ! -s "$results" ]; then
  echo "tests: ctest wrote no results (exit $status)"
  exit $((status == 0 ? 1 : status))
fi
# One testcase element per test; a skipped test's reason is the line after
# GoogleTest's "file:line: Skipped" in its output.
awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function attr(line, key) {
    if (!match(line, key "=\"[^\"]*\"")) return ""
    return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
  }
  function finish() {
    if (!open) return
    open = 0
    if (status == "run") { passed++; return }
    if (status == "disabled" || (status == "notrun" && message ~ /^SKIP_/)) {
      if (reason == "") reason = (status == "disabled") ? "disabled" : "no reason given"
      if (!(reason in skips)) order[++reasons] = reason
      skips[reason]++
      skipped++
      return
    }
    failed++
    failures[failed] = name (message == "" ? "" : " (" message ")")
  }
  /<testcase / {
    finish()
    open = 1; name = attr($0, "name"); status = attr($0, "status")
    message = ""; reason = ""; want_reason = 0
    next
  }
  open && /^[ \t]*<(skipped|failure) / { message = attr($0, "message"); next }
  open && want_reason {
    want_reason = 0
    if ($0 !~ /^\[  SKIPPED \]/) reason = unescape($0)
  }
  open && /: Skipped$/ { want_reason = 1 }
  /<\/testcase>/ { finish() }
  END {
    finish()
    for (i = 1; i <= failed && i <= 30; i++) print "failed: " failures[i]
    if (failed > 30) print "failed: ... and " (failed - 30) " more"
    for (i = 1; i <= reasons; i++) print "skipped " skips[order[i]] ", because: " order[i]
    printf "tests: %d passed, %d failed, %d skipped\n", passed, failed, skipped
    exit failed > 0
  }
' "$results" || [ "$status" != 0 ] || status=1
exit "$status"
