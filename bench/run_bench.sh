#!/usr/bin/env bash
# Benchmark of whole drx74 runs against the bare-SQLite baseline. Run by
# hand, never by CI:
#
#   bench/run_bench.sh [--million] [--sizes "N ..."] [--reps R] [--work DIR] [--no-build]
#
# For each size N (default 10000 and 100000; --million adds 1000000, for
# which only the salary-only run is timed) it creates a demo database of N
# employees, then for a salary-only run (type 01, concept 0001) and a
# net-pay run (type 02, concept 0900, policy POL1), period 2026-03 02:
# - times `drx74 run --quiet` and the baseline, each on a fresh copy of the
#   database, R times side by side (default 3), and takes the medians;
# - checks that the baseline wrote the same NVN, MLQ and TEV rows as the run
#   (any difference: MISMATCH, and the script exits 1);
# - measures the run's peak resident memory;
# - times the run on a pseudo-terminal with its progress line against the
#   same run with --quiet on a pseudo-terminal.
# It prints a table per size and kind, then PASS or MISS for each target.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
SIZES="10000 100000"
REPS=3
WORK=${TMPDIR:-/tmp}/drx74-bench
BUILD_IT=1
MILLION=0

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case $1 in
    --million) MILLION=1 ;;
    --sizes) SIZES=$2; shift ;;
    --reps) REPS=$2; shift ;;
    --work) WORK=$2; shift ;;
    --no-build) BUILD_IT=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run_bench.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ "$MILLION" = 1 ] && SIZES="$SIZES 1000000"

if [ "$BUILD_IT" = 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPAYROLL_BENCH=ON -DPAYROLL_TESTS=OFF \
    -DPAYROLL_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" -j6 >/dev/null
fi
DRX74=$BUILD/drx74
BASELINE=$BUILD/bench/drx74_baseline
MEASURE=$BUILD/bench/drx74_measure
for f in "$DRX74" "$BASELINE" "$MEASURE"; do
  [ -x "$f" ] || { echo "run_bench.sh: $f is missing (build first)" >&2; exit 2; }
done
mkdir -p "$WORK"

PERIOD=(--year 2026 --month 03 --period 02 --dispatch 01 --user bench)
declare -A KIND_ARGS=(
  [salary]="--type 01 --class 01 --concept 0001"
  [net]="--type 02 --class 01 --concept 0900"
)
declare -A KIND_TYPE=([salary]=01 [net]=02)

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {
  if (NR == 0) { print "nan"; exit }
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { awk -v n="$2" '{print $n}' "$1"; }

# measure OUT [--pty] -- CMD...: runs CMD, fails loudly on a non-zero exit.
measure() {
  local out=$1; shift
  if ! "$MEASURE" --out "$out" "$@"; then
    echo "run_bench.sh: command failed ($(field "$out" 5)): ${*}" >&2
    exit 1
  fi
}

STATUS=0
declare -A RESULT   # key "N kind field"

for N in $SIZES; do
  DB=$WORK/demo-$N.db
  rm -f "$DB"
  echo "== $N employees: creating the demo database" >&2
  "$DRX74" demo --db "$DB" --employees "$N" >/dev/null
  KINDS="salary net"
  [ "$N" -ge 1000000 ] && KINDS="salary"
  for kind in $KINDS; do
    read -r -a args <<<"${KIND_ARGS[$kind]}"
    emp=$("$BASELINE" employees --db "$DB" --type "${KIND_TYPE[$kind]}" --class 01)
    run_t=() base_t=() rss=() pty_t=() quiet_t=()
    for ((r = 1; r <= REPS; r++)); do
      echo "   $kind run $r/$REPS" >&2
      cp "$DB" "$WORK/run.db"
      measure "$WORK/m" -- "$DRX74" run --db "$WORK/run.db" "${args[@]}" "${PERIOD[@]}" --quiet \
        >"$WORK/run.out" 2>"$WORK/run.err"
      run_t+=("$(field "$WORK/m" 1)"); rss+=("$(field "$WORK/m" 4)")
      cp "$DB" "$WORK/base.db"
      measure "$WORK/m" -- "$BASELINE" run --db "$WORK/base.db" "${args[@]}" "${PERIOD[@]}" \
        >"$WORK/base.out" 2>"$WORK/base.err"
      base_t+=("$(field "$WORK/m" 1)")
    done
    if ! "$BASELINE" compare --db "$WORK/run.db" --against "$WORK/base.db" >"$WORK/cmp.out" 2>&1; then
      echo "!!!! MISMATCH: the baseline did not write what the run wrote ($N, $kind):" >&2
      cat "$WORK/cmp.out" >&2
      STATUS=1
      RESULT["$N $kind check"]=MISMATCH
    else
      RESULT["$N $kind check"]=same
    fi
    for ((r = 1; r <= REPS; r++)); do
      echo "   $kind on a terminal $r/$REPS" >&2
      cp "$DB" "$WORK/pty.db"
      measure "$WORK/m" --pty -- "$DRX74" run --db "$WORK/pty.db" "${args[@]}" "${PERIOD[@]}"
      pty_t+=("$(field "$WORK/m" 1)")
      cp "$DB" "$WORK/pty.db"
      measure "$WORK/m" --pty -- "$DRX74" run --db "$WORK/pty.db" "${args[@]}" "${PERIOD[@]}" --quiet
      quiet_t+=("$(field "$WORK/m" 1)")
    done
    RESULT["$N $kind emp"]=$emp
    RESULT["$N $kind run"]=$(echo "${run_t[*]}" | median)
    RESULT["$N $kind base"]=$(echo "${base_t[*]}" | median)
    RESULT["$N $kind rss"]=$(echo "${rss[*]}" | median)
    RESULT["$N $kind pty"]=$(echo "${pty_t[*]}" | median)
    RESULT["$N $kind quiet"]=$(echo "${quiet_t[*]}" | median)
    RESULT["$N $kind runs"]="${run_t[*]}"
    RESULT["$N $kind bases"]="${base_t[*]}"
  done
  rm -f "$DB" "$WORK/run.db" "$WORK/base.db" "$WORK/pty.db"
done

r() { echo "${RESULT["$1"]:-}"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

echo
echo "drx74 run --quiet against the bare-SQLite baseline; medians of $REPS; $(nproc) cores, one used"
echo "employees = employees of the run's payroll type and class (all statuses)"
printf '%-8s %-7s %9s %9s %11s %9s %9s %7s %9s %8s %s\n' \
  N kind employees "run s" "employees/s" "µs/emp" "base s" ratio "peak MB" "pty +%" check
for N in $SIZES; do
  for kind in salary net; do
    [ -n "$(r "$N $kind run")" ] || continue
    e=$(r "$N $kind emp"); t=$(r "$N $kind run"); b=$(r "$N $kind base")
    printf '%-8s %-7s %9s %9.3f %11.0f %9.2f %9.3f %7.2f %9.1f %8.1f %s\n' "$N" "$kind" "$e" "$t" \
      "$(calc %.6f "$e / $t")" "$(calc %.6f "$t * 1e6 / $e")" "$b" "$(calc %.6f "$t / $b")" \
      "$(calc %.6f "$(r "$N $kind rss") / 1024")" \
      "$(calc %.6f "($(r "$N $kind pty") / $(r "$N $kind quiet") - 1) * 100")" "$(r "$N $kind check")"
  done
done
echo
echo "run times:      $(for N in $SIZES; do for k in salary net; do [ -n "$(r "$N $k runs")" ] && printf '%s %s [%s]  ' "$N" "$k" "$(r "$N $k runs")"; done; done)"
echo "baseline times: $(for N in $SIZES; do for k in salary net; do [ -n "$(r "$N $k bases")" ] && printf '%s %s [%s]  ' "$N" "$k" "$(r "$N $k bases")"; done; done)"
echo

verdict() {  # verdict NAME CONDITION-EXPR DETAIL
  if [ "$(calc %d "($2) ? 1 : 0")" = 1 ]; then echo "PASS  $1 ($3)"; else echo "MISS  $1 ($3)"; fi
}
usper() { calc %.6f "$(r "$1 $2 run") * 1e6 / $(r "$1 $2 emp")"; }
SMALL=10000 BIG=100000
if [ -n "$(r "$BIG salary run")" ]; then
  x=$(calc %.6f "$(r "$BIG salary run") / $(r "$BIG salary base")")
  verdict "salary-only run at $BIG: at most 1.5 x the baseline" "$x <= 1.5" "$(calc %.2f "$x") x"
fi
if [ -n "$(r "$BIG net run")" ]; then
  x=$(calc %.6f "$(r "$BIG net run") / $(r "$BIG net base")")
  verdict "net-pay run at $BIG: at most 2 x the baseline" "$x <= 2.0" "$(calc %.2f "$x") x"
fi
for kind in salary net; do
  if [ -n "$(r "$BIG $kind run")" ] && [ -n "$(r "$SMALL $kind run")" ]; then
    a=$(usper $SMALL $kind); b=$(usper $BIG $kind)
    verdict "$kind: µs/employee at $BIG at most 1.25 x that at $SMALL" "$b <= 1.25 * $a" \
      "$(calc %.2f "$b") against $(calc %.2f "$a"), $(calc %.2f "$b / $a") x"
    a=$(r "$SMALL $kind rss"); b=$(r "$BIG $kind rss")
    verdict "$kind: peak memory at $BIG at most that at $SMALL + 16 MB" "$b <= $a + 16384" \
      "$(calc %.1f "$b / 1024") MB against $(calc %.1f "$a / 1024") MB"
  fi
done
for N in $SIZES; do
  for kind in salary net; do
    [ -n "$(r "$N $kind pty")" ] || continue
    x=$(calc %.6f "$(r "$N $kind pty") / $(r "$N $kind quiet")")
    verdict "$kind at $N: progress on a terminal at most 5 % slower than --quiet" "$x <= 1.05" \
      "$(calc %+.1f "($x - 1) * 100") %"
  done
done
if [ "$MILLION" = 1 ]; then
  if [ -n "$(r "1000000 salary run")" ] && [ "$(r "1000000 salary check")" = same ]; then
    echo "PASS  salary-only run at 1000000 completes ($(calc %.2f "$(r "1000000 salary run")") s, peak $(calc %.1f "$(r "1000000 salary rss") / 1024") MB)"
  else
    echo "MISS  salary-only run at 1000000 completes"
  fi
fi
for N in $SIZES; do
  for kind in salary net; do
    [ "$(r "$N $kind check")" = MISMATCH ] && echo "MISMATCH  $kind at $N: the baseline's rows differ from the run's"
  done
done
exit $STATUS
