#!/usr/bin/env bash
# Benchmark of drx74 copy from an SQLite file to a PostgreSQL server against
# what the engines' own tools take for the same move. Run by hand, never by
# CI:
#
#   bench/copy_bench.sh [--sizes "N ..."] [--work DIR] [--no-build]
#
# For each size N (default 10000 and 1000000 employees) it creates a demo
# database of N employees with a salary-only run and a net-pay run done
# (so that NVN, MLQ and TEV hold rows too), then on a throwaway PostgreSQL
# server (scripts/start-postgres.sh, stopped at the end):
#   baseline  drx74 export --all of the file, then psql's \copy of each
#             file into a database made with drx74 init, in one psql
#             session (FORMAT csv, HEADER): what an office would do by
#             hand;
#   copy      drx74 copy --db FILE --to SERVER into a database made with
#             drx74 init;
# and checks that both server databases hold what the file holds (export
# --all of each gives the same files as that of the file: any difference is
# MISMATCH, and the script exits 1). It prints a table per size (wall
# times, rows, peak resident memory of the copy) and PASS or MISS for each
# target: the copy within 1.5 x the baseline at every size, and its peak
# resident memory flat (at most 10 % or 4 MB above that at the smallest
# size, whichever is larger). The databases, the files and the throwaway
# server live under $TMPDIR (default /tmp): TMPDIR=/dev/shm keeps them in
# memory.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
SIZES="10000 1000000"
WORK=${TMPDIR:-/tmp}/drx74-copy-bench
BUILD_IT=1

usage() { sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case $1 in
    --sizes) SIZES=$2; shift ;;
    --work) WORK=$2; shift ;;
    --no-build) BUILD_IT=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "copy_bench.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

if [ "$BUILD_IT" = 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPAYROLL_BENCH=ON -DPAYROLL_TESTS=OFF \
    -DPAYROLL_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" -j6 >/dev/null
fi
DRX74=$BUILD/drx74
MEASURE=$BUILD/bench/drx74_measure
for f in "$DRX74" "$MEASURE"; do
  [ -x "$f" ] || { echo "copy_bench.sh: $f is missing (build first)" >&2; exit 2; }
done
command -v psql >/dev/null || { echo "copy_bench.sh: psql is missing" >&2; exit 2; }
rm -rf "$WORK"
mkdir -p "$WORK"

echo "== starting a throwaway PostgreSQL server" >&2
PG_INFO=$(bash "$ROOT/scripts/start-postgres.sh")
trap 'bash "$ROOT/scripts/start-postgres.sh" --stop "$PG_INFO" || true' EXIT
PG_HOST=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$PG_INFO")
PSQL=(env PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -h "$PG_HOST")
pg_target() { echo "pg:host=$PG_HOST dbname=$1"; }
# pg_init NAME: a new payroll database NAME on the server.
pg_init() {
  "${PSQL[@]}" -d payroll_test -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1"
  "$DRX74" init --db "$(pg_target "$1")" >/dev/null
}
field() { awk -v n="$2" '{print $n}' "$1"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# measure OUT -- CMD...: runs CMD, fails loudly on a non-zero exit.
measure() {
  local out=$1; shift
  if ! "$MEASURE" --out "$out" "$@"; then
    echo "copy_bench.sh: command failed ($(field "$out" 5)): ${*}" >&2
    exit 1
  fi
}
# copy_script DIR: the psql script that \copies every file of DIR into its
# table, the texts' empty fields read as empty texts (as drx74 writes
# them), not as NULL.
copy_script() {
  local dir=$1 file table cols texts
  for file in "$dir"/*.csv; do
    table=$(basename "$file" .csv)
    cols=$(head -n 1 "$file")
    # Every column but ID that is no number in the schema.
    texts=$("${PSQL[@]}" -d copy_base -At -c "SELECT string_agg(upper(column_name), ', ') FROM information_schema.columns
        WHERE table_schema = current_schema() AND table_name = lower('$table')
        AND data_type NOT IN ('bigint', 'integer', 'double precision')")
    echo "\\copy $table ($cols) FROM '$file' WITH (FORMAT csv, HEADER true${texts:+, FORCE_NOT_NULL ($texts)})"
  done
}

STATUS=0
declare -A R
SMALL=
for N in $SIZES; do
  [ -n "$SMALL" ] || SMALL=$N
  DB=$WORK/demo-$N.db
  echo "== $N employees: the demo database and two runs" >&2
  "$DRX74" demo --db "$DB" --employees "$N" >/dev/null
  "$DRX74" run --db "$DB" --type 01 --class 01 --year 2026 --month 03 --period 01 --dispatch 01 \
    --concept 0001 --quiet >/dev/null 2>&1
  "$DRX74" run --db "$DB" --type 02 --class 01 --year 2026 --month 03 --period 01 --dispatch 01 \
    --concept 0900 --quiet >/dev/null 2>&1
  R[$N rows]=$("$DRX74" export --db "$DB" --all "$WORK/source-$N" | sed -n 's/.*: \([0-9,]*\) rows.*/\1/p')

  echo "== $N: export --all and psql \\copy" >&2
  pg_init copy_base
  rm -rf "$WORK/files-$N"
  measure "$WORK/m" -- "$DRX74" export --db "$DB" --all "$WORK/files-$N" --quiet
  R[$N export]=$(field "$WORK/m" 1)
  copy_script "$WORK/files-$N" >"$WORK/copy-$N.sql"
  measure "$WORK/m" -- "${PSQL[@]}" -d copy_base -1 -f "$WORK/copy-$N.sql"
  R[$N psql]=$(field "$WORK/m" 1)

  echo "== $N: drx74 copy" >&2
  pg_init copy_run
  measure "$WORK/m" -- "$DRX74" copy --db "$DB" --to "$(pg_target copy_run)" --quiet >/dev/null
  R[$N copy]=$(field "$WORK/m" 1)
  R[$N peak]=$(field "$WORK/m" 4)

  # Both server databases hold what the file holds.
  check=ok
  for name in copy_base copy_run; do
    rm -rf "$WORK/check"
    "$DRX74" export --db "$(pg_target "$name")" --all "$WORK/check" --quiet >/dev/null
    if ! diff -rq "$WORK/source-$N" "$WORK/check" >/dev/null; then
      echo "MISMATCH  $N: $name does not hold what the file holds" >&2
      check=MISMATCH
      STATUS=1
    fi
  done
  R[$N check]=$check
  rm -rf "$WORK/files-$N" "$WORK/source-$N" "$WORK/check"
done

printf '\n%-9s %11s %9s %9s %9s %9s %7s %8s %s\n' employees rows "export s" "\\copy s" "base s" "copy s" ratio "peak MB" check
for N in $SIZES; do
  base=$(calc %.3f "${R[$N export]} + ${R[$N psql]}")
  printf '%-9s %11s %9.3f %9.3f %9.3f %9.3f %7.2f %8.1f %s\n' "$N" "${R[$N rows]}" "${R[$N export]}" \
    "${R[$N psql]}" "$base" "${R[$N copy]}" "$(calc %.4f "${R[$N copy]} / $base")" \
    "$(calc %.4f "${R[$N peak]} / 1024")" "${R[$N check]}"
done
echo
for N in $SIZES; do
  base=$(calc %.6f "${R[$N export]} + ${R[$N psql]}")
  ratio=$(calc %.2f "${R[$N copy]} / $base")
  if awk "BEGIN { exit !(${R[$N copy]} <= 1.5 * $base) }"; then
    echo "PASS  copy at $N within 1.5 x export --all + psql \\copy ($ratio x)"
  else
    echo "MISS  copy at $N within 1.5 x export --all + psql \\copy ($ratio x)"
  fi
  if [ "$N" != "$SMALL" ]; then
    small=${R[$SMALL peak]} big=${R[$N peak]}
    if awk "BEGIN { d = $small * 0.1; if (d < 4096) d = 4096; exit !($big <= $small + d) }"; then
      echo "PASS  copy's peak memory at $N flat ($(calc %.1f "$big / 1024") MB against $(calc %.1f "$small / 1024") MB at $SMALL)"
    else
      echo "MISS  copy's peak memory at $N flat ($(calc %.1f "$big / 1024") MB against $(calc %.1f "$small / 1024") MB at $SMALL)"
    fi
  fi
done
exit $STATUS
