#!/usr/bin/env bash
# Builds the command, creates a fresh demo database and runs two payroll runs
# on it: a salary-only run and a net-pay run, each followed by its report.
set -euo pipefail
cd "$(dirname "$0")/.."
# Policy libraries load only from folders their group cannot write: the
# build tree is made so whatever the caller's umask.
umask 022
# A new build folder is configured without the tests and benchmarks (they
# need GoogleTest and Google Benchmark); one that exists keeps its options,
# so that the demo never switches off what scripts/test.sh built there.
configure=()
[ -f build/CMakeCache.txt ] || configure=(-DPAYROLL_TESTS=OFF -DPAYROLL_BENCH=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target drx74 POL1 >/dev/null
db=build/demo.db
rm -f "$db"
period=(--year 2026 --month 03 --period 01 --dispatch 01)

echo "== drx74 demo --db $db"
build/drx74 demo --db "$db"
echo
echo "== salary-only run: type 01 class 01, concept 0001"
build/drx74 run --db "$db" --type 01 --class 01 "${period[@]}" --concept 0001
echo
build/drx74 report --db "$db" --type 01 --class 01 --year 2026 --month 03 --period 01 | tail -n 12
echo
echo "== net-pay run: type 02 class 01, concept 0900, policy POL1"
build/drx74 run --db "$db" --type 02 --class 01 "${period[@]}" --concept 0900
echo
build/drx74 report --db "$db" --type 02 --class 01 --year 2026 --month 03 --period 01 | tail -n 12
