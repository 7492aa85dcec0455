#!/usr/bin/env bash
# Benchmark of whole drx74 runs against the bare-SQLite baseline, and of the
# same runs on PostgreSQL. Run by hand, never by CI:
#
#   bench/run_bench.sh [--million] [--sizes "N ..."] [--reps R] [--pg-reps R]
#                      [--no-pg] [--demo N] [--callgrind] [--work DIR] [--no-build]
#
# For each size N (default 10000 and 100000; --million adds 1000000, where
# every run is timed once) it creates a demo database of N employees (timed),
# then for three kinds of run, period 2026-03 02:
#   salary     salary-only run (type 01, concept 0001);
#   net        net-pay run (type 02, concept 0900) with the policy POL1;
#   net-nopol  the same net-pay run without a policy library: the bench's
#              copy of the database gets a blank NOM:POLITICA for type 02, so
#              that the policy call fails and the run goes on (--on-fatal
#              continue); the net pass purges the salary novelties and nets
#              no results;
# and for each kind:
# - times `drx74 run --quiet` and the baseline, each on a fresh copy of the
#   database, R times side by side (default 3), and takes the medians;
# - checks that the baseline wrote the same NVN, MLQ and TEV rows as the run
#   (any difference: MISMATCH, and the script exits 1);
# - measures the run's peak resident memory;
# - times the run on a pseudo-terminal with its progress line against the
#   same run with --quiet on a pseudo-terminal;
# - on PostgreSQL (a throwaway server started with scripts/start-postgres.sh
#   and stopped at the end; --no-pg leaves it out): creates the same demo
#   database (timed), times the run --pg-reps times (default R) on fresh
#   copies, counts its round trips to the server, and checks that it wrote
#   what the SQLite run wrote (row counts and sums of NVN, MLQ and TEV);
# - with --callgrind, at the first size only: counts the instructions of the
#   run and of the baseline on SQLite with valgrind's callgrind (slow), and
#   those of the run on a pseudo-terminal (TERM=xterm) with its status line
#   against the same run with --quiet there: the line must cost under 1 %.
# The databases, the work files (--work, default $TMPDIR/drx74-bench) and the
# throwaway server live under $TMPDIR (default /tmp): TMPDIR=/dev/shm keeps
# them in memory where the page cache does not hold them.
# --demo N (default 200000, 0 for none) also times a demo database of N
# employees on both back ends. It prints a table per size and kind, then
# PASS or MISS for each target. "Flat" from the smallest size to each larger
# one, per kind and back end: the cost per employee at most 1.1 x that at the
# smallest size (a fall, the start-up's share shrinking, passes), and the
# peak resident memory at most 10 % or 4 MB above it, whichever is larger.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
SIZES="10000 100000"
REPS=3
WORK=${TMPDIR:-/tmp}/drx74-bench
BUILD_IT=1
MILLION=0
PG=1
PG_REPS=
CALLGRIND=0
DEMO_N=200000

usage() { sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case $1 in
    --million) MILLION=1 ;;
    --sizes) SIZES=$2; shift ;;
    --reps) REPS=$2; shift ;;
    --pg-reps) PG_REPS=$2; shift ;;
    --no-pg) PG=0 ;;
    --callgrind) CALLGRIND=1 ;;
    --demo) DEMO_N=$2; shift ;;
    --work) WORK=$2; shift ;;
    --no-build) BUILD_IT=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run_bench.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ "$MILLION" = 1 ] && SIZES="$SIZES 1000000"
[ -n "$PG_REPS" ] || PG_REPS=$REPS

if [ "$BUILD_IT" = 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPAYROLL_BENCH=ON -DPAYROLL_TESTS=OFF \
    -DPAYROLL_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" -j6 >/dev/null
fi
DRX74=$BUILD/drx74
BASELINE=$BUILD/bench/drx74_baseline
MEASURE=$BUILD/bench/drx74_measure
PQ_COUNT=$BUILD/bench/drx74_pq_round_trips.so
for f in "$DRX74" "$BASELINE" "$MEASURE"; do
  [ -x "$f" ] || { echo "run_bench.sh: $f is missing (build first)" >&2; exit 2; }
done
[ "$PG" = 0 ] || [ -f "$PQ_COUNT" ] || { echo "run_bench.sh: $PQ_COUNT is missing (build first)" >&2; exit 2; }
[ "$CALLGRIND" = 0 ] || command -v valgrind >/dev/null ||
  { echo "run_bench.sh: --callgrind needs valgrind" >&2; exit 2; }
mkdir -p "$WORK"

if [ "$PG" = 1 ]; then
  echo "== starting a throwaway PostgreSQL server" >&2
  PG_INFO=$(bash "$ROOT/scripts/start-postgres.sh")
  trap 'bash "$ROOT/scripts/start-postgres.sh" --stop "$PG_INFO" || true' EXIT
  PG_HOST=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$PG_INFO")
  PSQL=(env PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST" -d payroll_test)
fi
pg_target() { echo "pg:host=$PG_HOST dbname=$1"; }
# pg_fresh NAME [TEMPLATE]: an empty database NAME, or a copy of TEMPLATE.
pg_fresh() {
  "${PSQL[@]}" -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1${2:+ TEMPLATE $2}"
}
# What a run wrote, as one line per table: rows and sums in hundredths.
DIGEST_SQL="SELECT 'NVN', count(*), CAST(round(coalesce(sum(VALOR), 0) * 100) AS BIGINT),
  CAST(round(coalesce(sum(HORAS), 0) * 100) AS BIGINT) FROM NVN
 UNION ALL SELECT 'MLQ', count(*), CAST(round(coalesce(sum(VALOR), 0) * 100) AS BIGINT), 0 FROM MLQ
 UNION ALL SELECT 'TEV', count(*), CAST(round(coalesce(sum(CAST(VALORES AS NUMERIC)), 0) * 100) AS BIGINT),
  CAST(round(coalesce(sum(HORAS), 0) * 100) AS BIGINT) FROM TEV"
sqlite_digest() { sqlite3 -separator ' ' "$1" "$DIGEST_SQL"; }
pg_digest() { psql -X -q -At -F ' ' -h "$PG_HOST" -d "$1" -c "$DIGEST_SQL"; }
# callgrind_count OUT CMD...: instructions executed by CMD.
callgrind_count() {
  local out=$1; shift
  valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" "$@" >/dev/null 2>"$out.err" ||
    { echo "run_bench.sh: command failed under callgrind: ${*}" >&2; cat "$out.err" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.err" | tail -n 1
  rm -f "$WORK/callgrind.out"
}

# callgrind_pty OUT CMD...: instructions executed by CMD on a pseudo-terminal
# whose TERM is xterm.
callgrind_pty() {
  local out=$1; shift
  "$MEASURE" --out "$out.m" --pty -- env TERM=xterm valgrind --tool=callgrind \
    --callgrind-out-file="$WORK/callgrind.out" --log-file="$out.err" "$@" ||
    { echo "run_bench.sh: command failed under callgrind on a terminal: ${*}" >&2; cat "$out.err" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.err" | tail -n 1
  rm -f "$WORK/callgrind.out"
}

PERIOD=(--year 2026 --month 03 --period 02 --dispatch 01 --user bench)
KINDS="salary net net-nopol"
declare -A KIND_ARGS=(
  [salary]="--type 01 --class 01 --concept 0001"
  [net]="--type 02 --class 01 --concept 0900"
  [net-nopol]="--type 02 --class 01 --concept 0900"
)
# What drx74 alone is given on top: the failed policy call is gone past.
declare -A KIND_RUN_ARGS=([salary]="" [net]="" [net-nopol]="--on-fatal continue")
declare -A KIND_TYPE=([salary]=01 [net]=02 [net-nopol]=02)
# The demo database each kind runs on (sqlite: a file name suffix, pg: a
# database name suffix); net-nopol's copy has no policy for type 02.
declare -A KIND_DB=([salary]="" [net]="" [net-nopol]="-nopol")
NO_POLICY_SQL="UPDATE NOM SET POLITICA = '' WHERE TIPO_NOM = '02' AND CLASE_NOM = '01'"
NO_POLICY_CHECK="SELECT count(*) FROM NOM WHERE TIPO_NOM = '02' AND CLASE_NOM = '01'
  AND trim(coalesce(POLITICA, '')) = ''"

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
  measure "$WORK/m" -- "$DRX74" demo --db "$DB" --employees "$N" >/dev/null
  RESULT["$N demo sqlite"]=$(field "$WORK/m" 1)
  if [ "$PG" = 1 ]; then
    pg_fresh "demo_$N"
    measure "$WORK/m" -- "$DRX74" demo --db "$(pg_target "demo_$N")" --employees "$N" >/dev/null
    RESULT["$N demo pg"]=$(field "$WORK/m" 1)
    # Statistics, as a database in use would have them.
    PGOPTIONS="-c client_min_messages=error" psql -X -q -h "$PG_HOST" -d "demo_$N" -c "VACUUM ANALYZE"
  fi
  # The same demo without a policy for the net-pay type.
  cp "$DB" "$WORK/demo-$N-nopol.db"
  sqlite3 "$WORK/demo-$N-nopol.db" "$NO_POLICY_SQL"
  [ "$(sqlite3 "$WORK/demo-$N-nopol.db" "$NO_POLICY_CHECK")" = 1 ] ||
    { echo "run_bench.sh: the demo's type 02 still has a policy" >&2; exit 2; }
  if [ "$PG" = 1 ]; then
    pg_fresh "demo_${N}_nopol" "demo_$N"
    psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST" -d "demo_${N}_nopol" -c "$NO_POLICY_SQL" >/dev/null
    [ "$(psql -X -q -At -h "$PG_HOST" -d "demo_${N}_nopol" -c "$NO_POLICY_CHECK")" = 1 ] ||
      { echo "run_bench.sh: the PostgreSQL demo's type 02 still has a policy" >&2; exit 2; }
  fi
  # At a million employees every run is timed once.
  reps=$REPS pg_reps=$PG_REPS
  [ "$N" -ge 1000000 ] && reps=1 pg_reps=1
  for kind in $KINDS; do
    read -r -a args <<<"${KIND_ARGS[$kind]}"
    read -r -a run_args <<<"${KIND_RUN_ARGS[$kind]}"
    args+=("${PERIOD[@]}")
    run_args=("${args[@]}" "${run_args[@]}")
    src=$WORK/demo-$N${KIND_DB[$kind]}.db pg_src=demo_$N${KIND_DB[$kind]//-/_}
    emp=$("$BASELINE" employees --db "$src" --type "${KIND_TYPE[$kind]}" --class 01)
    run_t=() base_t=() rss=() pty_t=() quiet_t=()
    for ((r = 1; r <= reps; r++)); do
      echo "   $N $kind run $r/$reps" >&2
      cp "$src" "$WORK/run.db"
      measure "$WORK/m" -- "$DRX74" run --db "$WORK/run.db" "${run_args[@]}" --quiet \
        >"$WORK/run.out" 2>"$WORK/run.err"
      run_t+=("$(field "$WORK/m" 1)"); rss+=("$(field "$WORK/m" 4)")
      cp "$src" "$WORK/base.db"
      measure "$WORK/m" -- "$BASELINE" run --db "$WORK/base.db" "${args[@]}" \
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
    for ((r = 1; r <= reps; r++)); do
      echo "   $N $kind on a terminal $r/$reps" >&2
      cp "$src" "$WORK/pty.db"
      measure "$WORK/m" --pty -- "$DRX74" run --db "$WORK/pty.db" "${run_args[@]}"
      pty_t+=("$(field "$WORK/m" 1)")
      cp "$src" "$WORK/pty.db"
      measure "$WORK/m" --pty -- "$DRX74" run --db "$WORK/pty.db" "${run_args[@]}" --quiet
      quiet_t+=("$(field "$WORK/m" 1)")
    done
    if [ "$PG" = 1 ]; then
      sqlite_digest "$WORK/run.db" >"$WORK/digest.sqlite"
      pg_t=() pg_rss=() pg_rt=()
      for ((r = 1; r <= pg_reps; r++)); do
        echo "   $N $kind on PostgreSQL $r/$pg_reps" >&2
        pg_fresh bench_run "$pg_src"
        rm -f "$WORK/rt"
        PAYROLL_PQ_ROUND_TRIPS=$WORK/rt measure "$WORK/m" -- env LD_PRELOAD="$PQ_COUNT" \
          "$DRX74" run --db "$(pg_target bench_run)" "${run_args[@]}" --quiet \
          >"$WORK/pg.out" 2>"$WORK/pg.err"
        pg_t+=("$(field "$WORK/m" 1)"); pg_rss+=("$(field "$WORK/m" 4)"); pg_rt+=("$(cat "$WORK/rt")")
      done
      pg_digest bench_run >"$WORK/digest.pg"
      if cmp -s "$WORK/digest.sqlite" "$WORK/digest.pg"; then
        RESULT["$N $kind pgcheck"]=same
      else
        echo "!!!! MISMATCH: PostgreSQL and SQLite runs wrote different rows ($N, $kind):" >&2
        paste -d '\n' "$WORK/digest.sqlite" "$WORK/digest.pg" >&2
        STATUS=1
        RESULT["$N $kind pgcheck"]=MISMATCH
      fi
      RESULT["$N $kind pg"]=$(echo "${pg_t[*]}" | median)
      RESULT["$N $kind pgrss"]=$(echo "${pg_rss[*]}" | median)
      RESULT["$N $kind pgrt"]=$(echo "${pg_rt[*]}" | median)
      RESULT["$N $kind pgs"]="${pg_t[*]}"
    fi
    if [ "$CALLGRIND" = 1 ] && [ "$N" = "${SIZES%% *}" ]; then
      echo "   $kind under callgrind" >&2
      cp "$src" "$WORK/cg.db"
      RESULT["$N $kind cgrun"]=$(callgrind_count "$WORK/cg" "$DRX74" run --db "$WORK/cg.db" \
        "${run_args[@]}" --quiet)
      cp "$src" "$WORK/cg.db"
      RESULT["$N $kind cgbase"]=$(callgrind_count "$WORK/cg" "$BASELINE" run --db "$WORK/cg.db" "${args[@]}")
      cp "$src" "$WORK/cg.db"
      RESULT["$N $kind cgline"]=$(callgrind_pty "$WORK/cg" "$DRX74" run --db "$WORK/cg.db" "${run_args[@]}")
      cp "$src" "$WORK/cg.db"
      RESULT["$N $kind cgquiet"]=$(callgrind_pty "$WORK/cg" "$DRX74" run --db "$WORK/cg.db" \
        "${run_args[@]}" --quiet)
      rm -f "$WORK/cg.db"
    fi
    RESULT["$N $kind emp"]=$emp
    RESULT["$N $kind run"]=$(echo "${run_t[*]}" | median)
    RESULT["$N $kind base"]=$(echo "${base_t[*]}" | median)
    RESULT["$N $kind rss"]=$(echo "${rss[*]}" | median)
    RESULT["$N $kind pty"]=$(echo "${pty_t[*]}" | median)
    RESULT["$N $kind quiet"]=$(echo "${quiet_t[*]}" | median)
    RESULT["$N $kind runs"]="${run_t[*]}"
    RESULT["$N $kind bases"]="${base_t[*]}"
  done
  rm -f "$DB" "$WORK/demo-$N-nopol.db" "$WORK/run.db" "$WORK/base.db" "$WORK/pty.db"
  if [ "$PG" = 1 ]; then
    "${PSQL[@]}" -c "DROP DATABASE IF EXISTS bench_run" -c "DROP DATABASE demo_$N" \
      -c "DROP DATABASE demo_${N}_nopol"
  fi
done

if [ "$DEMO_N" -gt 0 ]; then
  echo "== timing a demo database of $DEMO_N employees" >&2
  rm -f "$WORK/demo.db"
  measure "$WORK/m" -- "$DRX74" demo --db "$WORK/demo.db" --employees "$DEMO_N" >/dev/null
  RESULT["$DEMO_N demo sqlite"]=$(field "$WORK/m" 1)
  rm -f "$WORK/demo.db"
  if [ "$PG" = 1 ]; then
    pg_fresh demo_timed
    measure "$WORK/m" -- "$DRX74" demo --db "$(pg_target demo_timed)" --employees "$DEMO_N" >/dev/null
    RESULT["$DEMO_N demo pg"]=$(field "$WORK/m" 1)
    "${PSQL[@]}" -c "DROP DATABASE demo_timed"
  fi
fi

r() { echo "${RESULT["$1"]:-}"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
ONCE=
for N in $SIZES; do [ "$N" -ge 1000000 ] && ONCE=" (one run at $N)"; done

echo
echo "drx74 run --quiet against the bare-SQLite baseline; medians of $REPS$ONCE; $(nproc) cores, one used"
echo "employees = employees of the run's payroll type and class (all statuses)"
printf '%-8s %-9s %9s %9s %11s %9s %9s %7s %9s %8s %s\n' \
  N kind employees "run s" "employees/s" "µs/emp" "base s" ratio "peak MB" "pty +%" check
for N in $SIZES; do
  for kind in $KINDS; do
    [ -n "$(r "$N $kind run")" ] || continue
    e=$(r "$N $kind emp"); t=$(r "$N $kind run"); b=$(r "$N $kind base")
    printf '%-8s %-9s %9s %9.3f %11.0f %9.2f %9.3f %7.2f %9.1f %8.1f %s\n' "$N" "$kind" "$e" "$t" \
      "$(calc %.6f "$e / $t")" "$(calc %.6f "$t * 1e6 / $e")" "$b" "$(calc %.6f "$t / $b")" \
      "$(calc %.6f "$(r "$N $kind rss") / 1024")" \
      "$(calc %.6f "($(r "$N $kind pty") / $(r "$N $kind quiet") - 1) * 100")" "$(r "$N $kind check")"
  done
done
if [ "$PG" = 1 ]; then
  echo
  echo "drx74 run --quiet on PostgreSQL (unix socket, same machine) against the same run on SQLite;"
  echo "medians of $PG_REPS$ONCE; round trips counted at libpq"
  printf '%-8s %-9s %9s %9s %9s %9s %9s %11s %9s %8s\n' \
    N kind employees "pg s" "µs/emp" "sqlite s" "pg/sqlite" "trips/emp" "peak MB" check
  for N in $SIZES; do
    for kind in $KINDS; do
      [ -n "$(r "$N $kind pg")" ] || continue
      e=$(r "$N $kind emp"); t=$(r "$N $kind pg"); l=$(r "$N $kind run")
      printf '%-8s %-9s %9s %9.3f %9.2f %9.3f %9.2f %11.2f %9.1f %8s\n' "$N" "$kind" "$e" "$t" \
        "$(calc %.6f "$t * 1e6 / $e")" "$l" "$(calc %.6f "$t / $l")" \
        "$(calc %.6f "$(r "$N $kind pgrt") / $e")" "$(calc %.6f "$(r "$N $kind pgrss") / 1024")" \
        "$(r "$N $kind pgcheck")"
    done
  done
fi
echo
echo "demo databases (s):"
for N in $SIZES $([ "$DEMO_N" -gt 0 ] && echo "$DEMO_N"); do
  [ -n "$(r "$N demo sqlite")" ] || continue
  printf '  %-8s sqlite %8.3f' "$N" "$(r "$N demo sqlite")"
  [ -n "$(r "$N demo pg")" ] && printf '   postgresql %8.3f' "$(r "$N demo pg")"
  echo
done
if [ "$CALLGRIND" = 1 ]; then
  N=${SIZES%% *}
  echo
  echo "instructions (callgrind, $N employees, SQLite):"
  printf '  %-9s %14s %14s %7s\n' kind drx74 baseline ratio
  for kind in $KINDS; do
    [ -n "$(r "$N $kind cgrun")" ] || continue
    printf '  %-9s %14s %14s %7.2f\n' "$kind" "$(r "$N $kind cgrun")" "$(r "$N $kind cgbase")" \
      "$(calc %.6f "$(r "$N $kind cgrun") / $(r "$N $kind cgbase")")"
  done
  echo "status line (callgrind on a pseudo-terminal, $N employees, SQLite):"
  printf '  %-9s %14s %14s %7s\n' kind line --quiet cost
  for kind in $KINDS; do
    [ -n "$(r "$N $kind cgline")" ] || continue
    printf '  %-9s %14s %14s %6.2f%%\n' "$kind" "$(r "$N $kind cgline")" "$(r "$N $kind cgquiet")" \
      "$(calc %.6f "($(r "$N $kind cgline") - $(r "$N $kind cgquiet")) * 100 / $(r "$N $kind cgquiet")")"
  done
fi
times_of() {  # times_of FIELD: every size's and kind's single times
  for N in $SIZES; do
    for k in $KINDS; do
      [ -n "$(r "$N $k $1")" ] && printf '%s %s [%s]  ' "$N" "$k" "$(r "$N $k $1")"
    done
  done
}
echo
echo "run times:      $(times_of runs)"
echo "baseline times: $(times_of bases)"
[ "$PG" = 1 ] && echo "PostgreSQL times: $(times_of pgs)"
echo

verdict() {  # verdict NAME CONDITION-EXPR DETAIL
  if [ "$(calc %d "($2) ? 1 : 0")" = 1 ]; then echo "PASS  $1 ($3)"; else echo "MISS  $1 ($3)"; fi
}
declare -A KIND_NAME=([salary]="salary-only run" [net]="net-pay run with POL1"
  [net-nopol]="net-pay run without a policy")
# The most a run may take against the baseline doing the same work.
declare -A KIND_MAX_RATIO=([salary]=1.15 [net]=1.4 [net-nopol]=1.2)
# Per back end: the result fields of the run's time and of its peak memory.
declare -A BACKEND_TIME=([SQLite]=run [PostgreSQL]=pg) BACKEND_RSS=([SQLite]=rss [PostgreSQL]=pgrss)
BACKENDS=SQLite
[ "$PG" = 1 ] && BACKENDS="SQLite PostgreSQL"
SMALL=${SIZES%% *} BIG=100000
for kind in $KINDS; do
  [ -n "$(r "$BIG $kind run")" ] || continue
  x=$(calc %.6f "$(r "$BIG $kind run") / $(r "$BIG $kind base")")
  verdict "${KIND_NAME[$kind]} at $BIG: at most ${KIND_MAX_RATIO[$kind]} x the baseline" \
    "$x <= ${KIND_MAX_RATIO[$kind]}" "$(calc %.2f "$x") x"
done
for backend in $BACKENDS; do
  for kind in $KINDS; do
    ft=${BACKEND_TIME[$backend]} fm=${BACKEND_RSS[$backend]}
    [ -n "$(r "$SMALL $kind $ft")" ] || continue
    a=$(calc %.6f "$(r "$SMALL $kind $ft") * 1e6 / $(r "$SMALL $kind emp")")
    m=$(r "$SMALL $kind $fm")
    for N in $SIZES; do
      [ "$N" != "$SMALL" ] && [ -n "$(r "$N $kind $ft")" ] || continue
      b=$(calc %.6f "$(r "$N $kind $ft") * 1e6 / $(r "$N $kind emp")")
      verdict "$backend $kind: µs/employee at $N at most 1.1 x that at $SMALL" "$b <= 1.1 * $a" \
        "$(calc %.2f "$b") against $(calc %.2f "$a"), $(calc %.2f "$b / $a") x"
      b=$(r "$N $kind $fm")
      verdict "$backend $kind: peak memory at $N at most 10 % or 4 MB above that at $SMALL" \
        "$b <= $m + (0.1 * $m > 4096 ? 0.1 * $m : 4096)" \
        "$(calc %.1f "$b / 1024") MB against $(calc %.1f "$m / 1024") MB"
    done
  done
done
for N in $SIZES; do
  for kind in $KINDS; do
    [ -n "$(r "$N $kind pty")" ] || continue
    x=$(calc %.6f "$(r "$N $kind pty") / $(r "$N $kind quiet")")
    verdict "$kind at $N: progress on a terminal at most 5 % slower than --quiet" "$x <= 1.05" \
      "$(calc %+.1f "($x - 1) * 100") %"
  done
done
for kind in $KINDS; do
  N=$SMALL
  [ -n "$(r "$N $kind cgline")" ] || continue
  x=$(calc %.6f "($(r "$N $kind cgline") - $(r "$N $kind cgquiet")) * 100 / $(r "$N $kind cgquiet")")
  verdict "$kind at $N: the status line under 1 % of the run's instructions" "$x < 1" "$(calc %.2f "$x") %"
done
for kind in $KINDS; do
  if [ -n "$(r "$BIG $kind pg")" ]; then
    x=$(calc %.6f "$(r "$BIG $kind pg") / $(r "$BIG $kind run")")
    verdict "PostgreSQL $kind run at $BIG: at most 2.5 x the run on SQLite" "$x <= 2.5" "$(calc %.2f "$x") x"
  fi
done
if [ -n "$(r "$DEMO_N demo pg")" ]; then
  verdict "demo of $DEMO_N employees on PostgreSQL under 5 s" "$(r "$DEMO_N demo pg") < 5" \
    "$(calc %.2f "$(r "$DEMO_N demo pg")") s"
fi
if [ "$MILLION" = 1 ]; then
  # Completed: timed, and the rows checked (against the baseline on SQLite,
  # against the SQLite run on PostgreSQL).
  declare -A BACKEND_CHECK=([SQLite]=check [PostgreSQL]=pgcheck)
  for backend in $BACKENDS; do
    for kind in $KINDS; do
      ft=${BACKEND_TIME[$backend]} fm=${BACKEND_RSS[$backend]}
      if [ -n "$(r "1000000 $kind $ft")" ] && [ "$(r "1000000 $kind ${BACKEND_CHECK[$backend]}")" = same ]; then
        echo "PASS  $backend ${KIND_NAME[$kind]} at 1000000 completes ($(calc %.2f "$(r "1000000 $kind $ft")") s, peak $(calc %.1f "$(r "1000000 $kind $fm") / 1024") MB)"
      else
        echo "MISS  $backend ${KIND_NAME[$kind]} at 1000000 completes"
      fi
    done
  done
fi
for N in $SIZES; do
  for kind in $KINDS; do
    [ "$(r "$N $kind check")" = MISMATCH ] && echo "MISMATCH  $kind at $N: the baseline's rows differ from the run's"
    [ "$(r "$N $kind pgcheck")" = MISMATCH ] && echo "MISMATCH  $kind at $N: the PostgreSQL run's rows differ from SQLite's"
  done
done
exit $STATUS
