#!/usr/bin/env bash
# Benchmark of whole drx74 runs against the bare-SQLite baseline, and of the
# same runs on PostgreSQL. Run by hand, never by CI:
#
#   bench/run_bench.sh [--million] [--sizes "N ..."] [--reps R] [--pg-reps R]
#                      [--shape demo|net] [--latency MS] [--side-by-side K]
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
# --shape net (default demo) moves every employee into the run's payroll
# type (salary: type 01; net-pay: type 02, whose aggregator keeps four
# members: 0001, 0101, 0102, 0103) instead of the demo's 60 % / 40 %.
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
#   the server runs with its default settings (fsync on), its files on the
#   disk under $TMPDIR;
# - with --latency MS, on PostgreSQL: times the run again through a relay
#   on loopback that delays each direction by MS milliseconds (the server
#   then listens on 127.0.0.1 too; bench/delay_relay.cc), against the
#   same run over the unix socket;
# - with --callgrind, at the first size only: counts the instructions of the
#   run and of the baseline on SQLite with valgrind's callgrind (slow), and
#   those of the run on a pseudo-terminal (TERM=xterm) with its status line
#   against the same run with --quiet there: the line must cost under 1 %.
# The databases, the work files (--work, default $TMPDIR/drx74-bench) and the
# throwaway server live under $TMPDIR (default /tmp): TMPDIR=/dev/shm keeps
# them in memory where the page cache does not hold them.
# --side-by-side K, on PostgreSQL: a database of K payroll classes of type
# 02 with 50,000 employees each (the net shape); times the net-pay run of
# each class alone, one after the other, then K runs of the K classes
# started at once on a fresh copy, and checks that each class holds the
# same rows after both (row counts and sums of its NVN, MLQ and TEV).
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
SHAPE=demo
LATENCY=
SIDE_K=0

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
    --shape) SHAPE=$2; shift ;;
    --latency) LATENCY=$2; shift ;;
    --side-by-side) SIDE_K=$2; shift ;;
    --work) WORK=$2; shift ;;
    --no-build) BUILD_IT=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run_bench.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ "$MILLION" = 1 ] && SIZES="$SIZES 1000000"
case $SHAPE in demo | net) ;; *) echo "run_bench.sh: --shape is demo or net" >&2; exit 2 ;; esac
[[ "$SIDE_K" =~ ^[0-9]+$ ]] && [ "$SIDE_K" -le 9 ] || { echo "run_bench.sh: --side-by-side takes 1 to 9" >&2; exit 2; }
[ -z "$LATENCY" ] || [[ "$LATENCY" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "run_bench.sh: --latency takes milliseconds" >&2; exit 2; }
[ "$PG" = 1 ] || { LATENCY=; SIDE_K=0; }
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
RELAY=$BUILD/bench/drx74_delay_relay
for f in "$DRX74" "$BASELINE" "$MEASURE" "$RELAY"; do
  [ -x "$f" ] || { echo "run_bench.sh: $f is missing (build first)" >&2; exit 2; }
done
[ "$PG" = 0 ] || [ -f "$PQ_COUNT" ] || { echo "run_bench.sh: $PQ_COUNT is missing (build first)" >&2; exit 2; }
[ "$CALLGRIND" = 0 ] || command -v valgrind >/dev/null ||
  { echo "run_bench.sh: --callgrind needs valgrind" >&2; exit 2; }
mkdir -p "$WORK"

if [ "$PG" = 1 ]; then
  echo "== starting a throwaway PostgreSQL server (its default settings)" >&2
  PG_TCP=()
  # A free port for the relay's side of the server.
  [ -n "$LATENCY" ] && PG_TCP=(--tcp "$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')")
  PG_INFO=$(bash "$ROOT/scripts/start-postgres.sh" --durable "${PG_TCP[@]}")
  RELAY_PID=
  trap '[ -n "$RELAY_PID" ] && kill "$RELAY_PID"; bash "$ROOT/scripts/start-postgres.sh" --stop "$PG_INFO" || true' EXIT
  PG_HOST=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$PG_INFO")
  PG_PORT=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' <<<"$PG_INFO")
  export PGPORT=${PG_PORT:-5432}
  PSQL=(env PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST" -d payroll_test)
  if [ -n "$LATENCY" ]; then
    "$RELAY" --to "$PGPORT" --delay-ms "$LATENCY" >"$WORK/relay.port" &
    RELAY_PID=$!
    for _ in $(seq 50); do [ -s "$WORK/relay.port" ] && break; sleep 0.1; done
    RELAY_PORT=$(cat "$WORK/relay.port")
    [ -n "$RELAY_PORT" ] || { echo "run_bench.sh: the relay did not start" >&2; exit 2; }
  fi
fi
pg_target() { echo "pg:host=$PG_HOST port=$PGPORT dbname=$1"; }
# The same database through the relay.
pg_relayed() { echo "pg:host=127.0.0.1 port=$RELAY_PORT dbname=$1"; }
# pg_fresh NAME [TEMPLATE]: an empty database NAME, or a copy of TEMPLATE.
pg_fresh() {
  "${PSQL[@]}" -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1${2:+ TEMPLATE $2}"
}
# What a run wrote, as one line per table: rows and sums in hundredths.
# Ordered: PostgreSQL may run the branches of a UNION ALL side by side
# (Gather over Parallel Append) and return them in any order.
DIGEST_SQL="SELECT 'NVN', count(*), CAST(round(coalesce(sum(VALOR), 0) * 100) AS BIGINT),
  CAST(round(coalesce(sum(HORAS), 0) * 100) AS BIGINT) FROM NVN
 UNION ALL SELECT 'MLQ', count(*), CAST(round(coalesce(sum(VALOR), 0) * 100) AS BIGINT), 0 FROM MLQ
 UNION ALL SELECT 'TEV', count(*), CAST(round(coalesce(sum(CAST(VALORES AS NUMERIC)), 0) * 100) AS BIGINT),
  CAST(round(coalesce(sum(HORAS), 0) * 100) AS BIGINT) FROM TEV ORDER BY 1"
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
# On the net shape every employee is in the kind's payroll type.
NO_POLICY_SQL="UPDATE NOM SET POLITICA = '' WHERE TIPO_NOM = '02' AND CLASE_NOM = '01';"
ALL01_SQL="UPDATE EMP SET TIPO_NOM = '01';"
ALL02_SQL="UPDATE EMP SET TIPO_NOM = '02'; DELETE FROM CAD WHERE AGRUPADOR = '9000' AND CONCEPTO IN ('0010', '0150');"
declare -A DB_SQL=([-nopol]="$NO_POLICY_SQL" [-all01]="$ALL01_SQL" [-all02]="$ALL02_SQL"
  [-all02-nopol]="$ALL02_SQL $NO_POLICY_SQL")
if [ "$SHAPE" = net ]; then
  declare -A KIND_DB=([salary]="-all01" [net]="-all02" [net-nopol]="-all02-nopol")
else
  declare -A KIND_DB=([salary]="" [net]="" [net-nopol]="-nopol")
fi
# What each database must hold after its SQL: the net-pay type's policy
# (none in a -nopol copy), and the employees of the type of its kind.
DB_CHECK="SELECT (SELECT count(*) FROM NOM WHERE TIPO_NOM = '02' AND CLASE_NOM = '01'
  AND trim(coalesce(POLITICA, '')) = '') || ' ' || (SELECT count(*) FROM EMP WHERE TIPO_NOM = '01')
  || ' ' || (SELECT count(*) FROM EMP WHERE TIPO_NOM = '02')"

# derive N SUFFIX SQL: demo-N-SUFFIX.db (and demo_N_SUFFIX on the server),
# copies of the demo of N employees with SQL applied, checked.
derive() {
  local n=$1 suffix=$2 sql=$3 f=$WORK/demo-$1$2.db pgdb=demo_$1${2//-/_} want
  cp "$WORK/demo-$n.db" "$f"
  sqlite3 "$f" "$sql"
  case $suffix in
    -nopol) want="1 [1-9][0-9]* [1-9][0-9]*" ;;
    -all01) want="0 $n 0" ;;
    -all02) want="0 0 $n" ;;
    -all02-nopol) want="1 0 $n" ;;
  esac
  # shellcheck disable=SC2053
  [[ "$(sqlite3 "$f" "$DB_CHECK")" == $want ]] ||
    { echo "run_bench.sh: $f does not hold what its SQL should leave" >&2; exit 2; }
  if [ "$PG" = 1 ]; then
    pg_fresh "$pgdb" "demo_$n"
    psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST" -d "$pgdb" -c "$sql" >/dev/null
    PGOPTIONS="-c client_min_messages=error" psql -X -q -h "$PG_HOST" -d "$pgdb" -c "VACUUM ANALYZE"
    # shellcheck disable=SC2053
    [[ "$(psql -X -q -At -h "$PG_HOST" -d "$pgdb" -c "$DB_CHECK")" == $want ]] ||
      { echo "run_bench.sh: $pgdb does not hold what its SQL should leave" >&2; exit 2; }
  fi
}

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
  # The databases the kinds run on, made from the demo by SQL.
  for suffix in $(printf '%s\n' "${KIND_DB[@]}" | sort -u); do
    [ -n "$suffix" ] || continue
    derive "$N" "$suffix" "${DB_SQL[$suffix]}"
  done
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
      pg_t=() pg_rss=() pg_rt=() pg_lat=()
      for ((r = 1; r <= pg_reps; r++)); do
        echo "   $N $kind on PostgreSQL $r/$pg_reps" >&2
        pg_fresh bench_run "$pg_src"
        rm -f "$WORK/rt"
        PAYROLL_PQ_ROUND_TRIPS=$WORK/rt measure "$WORK/m" -- env LD_PRELOAD="$PQ_COUNT" \
          "$DRX74" run --db "$(pg_target bench_run)" "${run_args[@]}" --quiet \
          >"$WORK/pg.out" 2>"$WORK/pg.err"
        pg_t+=("$(field "$WORK/m" 1)"); pg_rss+=("$(field "$WORK/m" 4)"); pg_rt+=("$(cat "$WORK/rt")")
        if [ -n "$LATENCY" ]; then
          echo "   $N $kind on PostgreSQL through the relay ($LATENCY ms each way) $r/$pg_reps" >&2
          pg_fresh bench_run "$pg_src"
          measure "$WORK/m" -- "$DRX74" run --db "$(pg_relayed bench_run)" "${run_args[@]}" --quiet \
            >"$WORK/pg.out" 2>"$WORK/pg.err"
          pg_lat+=("$(field "$WORK/m" 1)")
        fi
      done
      [ -z "$LATENCY" ] || RESULT["$N $kind pglat"]=$(echo "${pg_lat[*]}" | median)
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
  rm -f "$DB" "$WORK/run.db" "$WORK/base.db" "$WORK/pty.db"
  for suffix in "${KIND_DB[@]}"; do
    [ -n "$suffix" ] || continue
    rm -f "$WORK/demo-$N$suffix.db"
    if [ "$PG" = 1 ]; then "${PSQL[@]}" -c "DROP DATABASE IF EXISTS demo_$N${suffix//-/_}"; fi
  done
  if [ "$PG" = 1 ]; then
    "${PSQL[@]}" -c "DROP DATABASE IF EXISTS bench_run" -c "DROP DATABASE demo_$N"
  fi
done

# K classes of type 02 with 50,000 employees each: the settings of class 01
# copied to the others, the employees dealt out by row id.
side_sql() {
  local k=$1 classes="" c
  for ((c = 2; c <= k; c++)); do classes+="${classes:+, }('0$c')"; done
  echo "$ALL02_SQL UPDATE EMP SET CLASE_NOM = '0' || CAST(1 + ID % $k AS TEXT);"
  [ "$k" -ge 2 ] || return 0
  local from="FROM (VALUES $classes) AS c (CLASE)"
  echo "INSERT INTO NOM (TIPO_NOM, CLASE_NOM, DESCRIPCION, PARAMETRIZA, SUMA_AJUSTE, POLITICA)
    SELECT TIPO_NOM, c.CLASE, DESCRIPCION, PARAMETRIZA, SUMA_AJUSTE, POLITICA $from, NOM
    WHERE TIPO_NOM = '02' AND CLASE_NOM = '01';
  INSERT INTO TNM (TIPO_NOM, CLASE_NOM, HORAS_DIA, DIAS_BASE)
    SELECT TIPO_NOM, c.CLASE, HORAS_DIA, DIAS_BASE $from, TNM WHERE TIPO_NOM = '02' AND CLASE_NOM = '01';
  INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL, MES_CONTABLE, F_CIERRE)
    SELECT TIPO_NOM, c.CLASE, ANO, MES, PERIODO, F_INICIAL, F_FINAL, MES_CONTABLE, F_CIERRE $from, CPR
    WHERE TIPO_NOM = '02' AND CLASE_NOM = '01';
  INSERT INTO CVR (NOMBRE, AMBITO, GRUPO, CONCEPTO, VALOR)
    SELECT NOMBRE, '02' || c.CLASE, GRUPO, CONCEPTO, VALOR $from, CVR WHERE AMBITO = '0201';"
}
# What the run of one class wrote. Ordered by table (the server may return
# the branches of the UNION ALL in any order), and summed in NUMERIC: the
# two databases hold the rows in different orders on disk, and a sum of
# doubles depends on the order it adds them in.
class_digest() {
  psql -X -q -v ON_ERROR_STOP=1 -At -F ' ' -h "$PG_HOST" -d "$1" -c "SELECT * FROM (SELECT 'NVN', count(*),
    CAST(round(coalesce(sum(CAST(VALOR AS NUMERIC)), 0) * 100) AS BIGINT) FROM NVN WHERE CLASE_NOM = '$2'
    UNION ALL SELECT 'MLQ', count(*), CAST(round(coalesce(sum(CAST(VALOR AS NUMERIC)), 0) * 100) AS BIGINT)
    FROM MLQ WHERE CLASE_NOM = '$2' UNION ALL SELECT 'TEV', count(*),
    CAST(round(coalesce(sum(CAST(VALORES AS NUMERIC)), 0) * 100) AS BIGINT) FROM TEV WHERE CLASE_NOM = '$2')
    AS d ORDER BY 1"
}
if [ "$SIDE_K" -gt 0 ]; then
  K=$SIDE_K
  echo "== side by side: $K classes of 50,000 employees" >&2
  pg_fresh side_src
  "$DRX74" demo --db "$(pg_target side_src)" --employees $((K * 50000)) >/dev/null
  psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST" -d side_src -c "$(side_sql "$K")" >/dev/null
  PGOPTIONS="-c client_min_messages=error" psql -X -q -h "$PG_HOST" -d side_src -c "VACUUM ANALYZE"
  side_args() { echo "--type 02 --class 0$1 --concept 0900 ${PERIOD[*]} --quiet"; }
  alone_t=()
  pg_fresh side_alone side_src
  for ((c = 1; c <= K; c++)); do
    echo "   class 0$c alone" >&2
    # shellcheck disable=SC2046
    measure "$WORK/m" -- "$DRX74" run --db "$(pg_target side_alone)" $(side_args "$c") >/dev/null 2>"$WORK/side.err"
    alone_t+=("$(field "$WORK/m" 1)")
  done
  echo "   $K classes at once" >&2
  pg_fresh side_once side_src
  pids=()
  start=$(date +%s.%N)
  for ((c = 1; c <= K; c++)); do
    # shellcheck disable=SC2046
    "$DRX74" run --db "$(pg_target side_once)" $(side_args "$c") >/dev/null 2>"$WORK/side-$c.err" &
    pids+=($!)
  done
  side_fail=0
  for p in "${pids[@]}"; do wait "$p" || side_fail=1; done
  end=$(date +%s.%N)
  [ "$side_fail" = 0 ] || { echo "run_bench.sh: a run side by side failed:" >&2; cat "$WORK"/side-*.err >&2; exit 1; }
  RESULT["side once"]=$(awk "BEGIN { print $end - $start }")
  RESULT["side alone"]=$(echo "${alone_t[*]}" | median)
  RESULT["side alones"]="${alone_t[*]}"
  RESULT["side check"]=same
  for ((c = 1; c <= K; c++)); do
    class_digest side_alone "0$c" >"$WORK/digest.alone"
    class_digest side_once "0$c" >"$WORK/digest.once"
    if ! cmp -s "$WORK/digest.alone" "$WORK/digest.once" || awk '$2 == 0 { bad = 1 } END { exit !bad }' \
      "$WORK/digest.once"; then
      echo "!!!! MISMATCH: class 0$c side by side did not commit the rows it commits alone:" >&2
      paste -d '\n' "$WORK/digest.alone" "$WORK/digest.once" >&2
      RESULT["side check"]=MISMATCH
      STATUS=1
    fi
  done
  "${PSQL[@]}" -c "DROP DATABASE side_src" -c "DROP DATABASE side_alone" -c "DROP DATABASE side_once"
fi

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
  echo "drx74 run --quiet on PostgreSQL (unix socket, same machine, the server's defaults) against the"
  echo "same run on SQLite; $SHAPE shape; medians of $PG_REPS$ONCE; round trips counted at libpq"
  [ -n "$LATENCY" ] && echo "relayed: the same run over TCP through a relay delaying each direction by $LATENCY ms"
  printf '%-8s %-9s %9s %9s %9s %9s %9s %11s %9s %8s' \
    N kind employees "pg s" "µs/emp" "sqlite s" "pg/sqlite" "trips/1000" "peak MB" check
  [ -n "$LATENCY" ] && printf ' %10s %9s' "relayed s" "/socket"
  echo
  for N in $SIZES; do
    for kind in $KINDS; do
      [ -n "$(r "$N $kind pg")" ] || continue
      e=$(r "$N $kind emp"); t=$(r "$N $kind pg"); l=$(r "$N $kind run")
      printf '%-8s %-9s %9s %9.3f %9.2f %9.3f %9.2f %11.2f %9.1f %8s' "$N" "$kind" "$e" "$t" \
        "$(calc %.6f "$t * 1e6 / $e")" "$l" "$(calc %.6f "$t / $l")" \
        "$(calc %.6f "$(r "$N $kind pgrt") * 1000 / $e")" "$(calc %.6f "$(r "$N $kind pgrss") / 1024")" \
        "$(r "$N $kind pgcheck")"
      [ -n "$LATENCY" ] && printf ' %10.3f %9.2f' "$(r "$N $kind pglat")" "$(calc %.6f "$(r "$N $kind pglat") / $t")"
      echo
    done
  done
  if [ "$SIDE_K" -gt 0 ]; then
    echo
    echo "side by side: $SIDE_K net-pay runs of $SIDE_K classes of 50,000 employees at once: $(r "side once") s;"
    echo "  one alone (median of the $SIDE_K classes run one after the other): $(r "side alone") s [$(r "side alones")];"
    echo "  each class's rows after both: $(r "side check")"
  fi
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
    verdict "PostgreSQL $kind run at $BIG, $SHAPE shape: at most 1.5 x the run on SQLite" "$x <= 1.5" \
      "$(calc %.2f "$x") x"
  fi
  if [ -n "$(r "1000000 $kind pg")" ] && [ "$kind" = net ]; then
    x=$(calc %.6f "$(r "1000000 $kind pg") / $(r "1000000 $kind run")")
    verdict "PostgreSQL $kind run at 1000000, $SHAPE shape: at most 2 x the run on SQLite" "$x <= 2" \
      "$(calc %.2f "$x") x"
  fi
  if [ -n "$(r "$BIG $kind pglat")" ]; then
    x=$(calc %.6f "$(r "$BIG $kind pglat") / $(r "$BIG $kind pg")")
    verdict "PostgreSQL $kind run at $BIG through $LATENCY ms each way: at most 1.3 x its time over the socket" \
      "$x <= 1.3" "$(calc %.2f "$x") x"
  fi
done
for N in $SIZES; do
  for kind in $KINDS; do
    [ -n "$(r "$N $kind pgrt")" ] || continue
    x=$(calc %.6f "$(r "$N $kind pgrt") * 1000 / $(r "$N $kind emp")")
    verdict "PostgreSQL $kind run at $N: at most 2 round trips per 1,000 employees" "$x <= 2" \
      "$(calc %.2f "$x"), $(r "$N $kind pgrt") in all"
  done
done
if [ "$SIDE_K" -gt 0 ]; then
  x=$(calc %.6f "$(r "side once") / $(r "side alone")")
  verdict "$SIDE_K net-pay runs side by side within 1.25 x one alone, each committing its own rows" \
    "$x <= 1.25 && \"$(r "side check")\" == \"same\"" "$(calc %.2f "$x") x, rows $(r "side check")"
fi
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
