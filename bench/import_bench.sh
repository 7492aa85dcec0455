#!/usr/bin/env bash
# Benchmark of drx74 import against the engines' own CSV loaders. Run by
# hand, never by CI:
#
#   bench/import_bench.sh [--sizes "N ..."] [--reps R] [--no-pg] [--work DIR] [--no-build]
#
# For each size N (default 10000 and 1000000) it writes a CSV file of N HSL
# rows (ID, EMPLEADO, F_VIGENCIA, SALARIO) and, on fresh databases made by
# drx74 init, times R times (default 3) and takes the medians of:
#   SQLite      drx74 import --db FILE HSL CSV  against  sqlite3 FILE
#               ".import --csv --skip 1 CSV HSL" (the same file into the
#               same table, ids and constraints included);
#   PostgreSQL  drx74 import on a throwaway server (scripts/start-postgres.sh)
#               against psql "\copy HSL (...) FROM CSV (FORMAT csv, HEADER)"
#               into the same table on the same server (--no-pg: left out);
# checking that each loaded N rows with the same sum of SALARIO. It prints a
# table per size, then PASS or MISS for each target: drx74 import within
# 1.5 x the engine's loader at the largest size, on each back end, and its
# peak resident memory flat from the smallest size to the largest (at most
# 10 % or 4 MB above it, whichever is larger). The files and databases live
# under --work (default $TMPDIR/drx74-import-bench); TMPDIR=/dev/shm keeps
# them in memory.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
SIZES="10000 1000000"
REPS=3
WORK=${TMPDIR:-/tmp}/drx74-import-bench
BUILD_IT=1
PG=1

usage() { sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) SIZES=$2; shift 2 ;;
    --reps) REPS=$2; shift 2 ;;
    --no-pg) PG=0; shift ;;
    --work) WORK=$2; shift 2 ;;
    --no-build) BUILD_IT=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "import_bench.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done

if [ "$BUILD_IT" = 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPAYROLL_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j"${BENCH_JOBS:-6}" --target drx74 drx74_measure payroll_pg >/dev/null
fi
DRX74=$BUILD/drx74
MEASURE=$BUILD/bench/drx74_measure
mkdir -p "$WORK"
rm -f "$WORK"/*.db "$WORK"/*.csv

SERVER=
cleanup() {
  if [ -n "$SERVER" ]; then bash "$ROOT/scripts/start-postgres.sh" --stop "$SERVER" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
if [ "$PG" = 1 ]; then
  SERVER=$(bash "$ROOT/scripts/start-postgres.sh")
fi

# measure NAME COMMAND...: wall seconds and peak RSS (kB) into $WORK/NAME.m
measure() {
  local name=$1; shift
  "$MEASURE" --out "$WORK/$name.m" -- "$@" >/dev/null
}
wall() { cut -d' ' -f1 "$WORK/$1.m"; }
rss() { cut -d' ' -f4 "$WORK/$1.m"; }
median() { tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

sqlite_check() {  # FILE N SUM
  local got
  got=$(sqlite3 "$1" "SELECT COUNT(*) || ' ' || printf('%.2f', SUM(SALARIO)) FROM HSL")
  [ "$got" = "$2 $3" ] || { echo "MISMATCH: $1 holds $got, want $2 $3" >&2; exit 1; }
}
pg_db() {  # NAME: a fresh payroll database on the server, its conninfo
  psql "$SERVER" -qAt -c "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $1" \
    -c "CREATE DATABASE $1" >/dev/null
  local conn="${SERVER%dbname=*}dbname=$1"
  "$DRX74" init --db "pg:$conn" >/dev/null
  echo "$conn"
}
pg_check() {  # CONNINFO N SUM
  local got
  got=$(psql "$1" -qAt -c "SELECT COUNT(*) || ' ' || to_char(SUM(SALARIO)::numeric, 'FM999999999999990.00') FROM HSL")
  [ "$got" = "$2 $3" ] || { echo "MISMATCH: $1 holds $got, want $2 $3" >&2; exit 1; }
}

declare -A RESULT
for n in $SIZES; do
  csv=$WORK/hsl-$n.csv
  awk -v n="$n" 'BEGIN {
    print "ID,EMPLEADO,F_VIGENCIA,SALARIO"
    for (i = 1; i <= n; i++) printf "%d,E%07d,20%02d-%02d-01,%d.%02d\n", i, i, 10 + i % 15, 1 + i % 12, 500 + i % 4500, i % 100
  }' > "$csv"
  sum=$(awk -F, 'NR > 1 { s += $4 } END { printf "%.2f", s }' "$csv")
  declare -a t_imp=() t_lite=() t_pgimp=() t_copy=() m_imp=() m_pgimp=()
  for rep in $(seq "$REPS"); do
    db=$WORK/imp.db; rm -f "$db"; "$DRX74" init --db "$db" >/dev/null
    measure imp "$DRX74" import --db "$db" HSL "$csv"
    sqlite_check "$db" "$n" "$sum"; t_imp+=("$(wall imp)"); m_imp+=("$(rss imp)")
    db=$WORK/lite.db; rm -f "$db"; "$DRX74" init --db "$db" >/dev/null
    measure lite sqlite3 "$db" ".import --csv --skip 1 $csv HSL"
    sqlite_check "$db" "$n" "$sum"; t_lite+=("$(wall lite)")
    if [ "$PG" = 1 ]; then
      conn=$(pg_db bench_imp)
      measure pgimp "$DRX74" import --db "pg:$conn" HSL "$csv"
      pg_check "$conn" "$n" "$sum"; t_pgimp+=("$(wall pgimp)"); m_pgimp+=("$(rss pgimp)")
      conn=$(pg_db bench_copy)
      measure copy psql "$conn" -qAt -c "\\copy HSL (ID, EMPLEADO, F_VIGENCIA, SALARIO) FROM '$csv' WITH (FORMAT csv, HEADER true)"
      pg_check "$conn" "$n" "$sum"; t_copy+=("$(wall copy)")
    fi
  done
  RESULT[$n,imp]=$(echo "${t_imp[*]}" | median)
  RESULT[$n,lite]=$(echo "${t_lite[*]}" | median)
  RESULT[$n,imp_rss]=$(echo "${m_imp[*]}" | median)
  printf '\n%s HSL rows (%s MB of CSV), medians of %s\n' "$n" "$(awk -v b="$(stat -c %s "$csv")" 'BEGIN { printf "%.1f", b / 1e6 }')" "$REPS"
  printf '  %-40s %9s s  %8s kB peak\n' "SQLite: drx74 import" "${RESULT[$n,imp]}" "${RESULT[$n,imp_rss]}"
  printf '  %-40s %9s s\n' "SQLite: sqlite3 .import" "${RESULT[$n,lite]}"
  if [ "$PG" = 1 ]; then
    RESULT[$n,pgimp]=$(echo "${t_pgimp[*]}" | median)
    RESULT[$n,copy]=$(echo "${t_copy[*]}" | median)
    RESULT[$n,pgimp_rss]=$(echo "${m_pgimp[*]}" | median)
    printf '  %-40s %9s s  %8s kB peak\n' "PostgreSQL: drx74 import" "${RESULT[$n,pgimp]}" "${RESULT[$n,pgimp_rss]}"
    printf '  %-40s %9s s\n' "PostgreSQL: psql \\copy" "${RESULT[$n,copy]}"
  fi
done

first=${SIZES%% *}
last=${SIZES##* }
verdict() {  # LABEL OK
  if [ "$2" = 1 ]; then echo "PASS  $1"; else echo "MISS  $1"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { awk -v a="$1" -v b="$2" -v k="$3" 'BEGIN { print (a <= k * b) ? 1 : 0 }'; }
flat() { awk -v a="$1" -v b="$2" 'BEGIN { lim = b * 1.1; if (b + 4096 > lim) lim = b + 4096; print (a <= lim) ? 1 : 0 }'; }
echo
r=$(ratio "${RESULT[$last,imp]}" "${RESULT[$last,lite]}")
verdict "SQLite: drx74 import $r x sqlite3 .import at $last rows (target <= 1.5)" "$(within "${RESULT[$last,imp]}" "${RESULT[$last,lite]}" 1.5)"
verdict "SQLite: peak memory ${RESULT[$first,imp_rss]} kB at $first rows, ${RESULT[$last,imp_rss]} kB at $last (flat)" "$(flat "${RESULT[$last,imp_rss]}" "${RESULT[$first,imp_rss]}")"
if [ "$PG" = 1 ]; then
  r=$(ratio "${RESULT[$last,pgimp]}" "${RESULT[$last,copy]}")
  verdict "PostgreSQL: drx74 import $r x psql \\copy at $last rows (target <= 1.5)" "$(within "${RESULT[$last,pgimp]}" "${RESULT[$last,copy]}" 1.5)"
  verdict "PostgreSQL: peak memory ${RESULT[$first,pgimp_rss]} kB at $first rows, ${RESULT[$last,pgimp_rss]} kB at $last (flat)" "$(flat "${RESULT[$last,pgimp_rss]}" "${RESULT[$first,pgimp_rss]}")"
fi
