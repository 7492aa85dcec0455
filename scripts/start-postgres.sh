#!/usr/bin/env bash
# Starts a throwaway PostgreSQL server for the tests and prints the libpq
# conninfo to use as PAYROLL_TEST_PG:
#
#   PAYROLL_TEST_PG="$(scripts/start-postgres.sh)" && export PAYROLL_TEST_PG
#   ...
#   scripts/start-postgres.sh --stop "$PAYROLL_TEST_PG"
#
# The same line is a ready --db value (or DRX74_DB) of drx74, which takes a
# libpq connection string as a server target:
#
#   drx74 demo --db "$PAYROLL_TEST_PG"
#
# The cluster lives in a new temp folder under $TMPDIR (or /tmp; or --dir
# DIR, which must not hold one yet) and listens only on a unix socket in
# that folder: no TCP. Local connections are trusted. The calling user gets
# a role that may create databases, and owns the database payroll_test. As
# root the server runs as the user postgres. The cluster does not sync to
# disk unless --durable is given (then it runs with the server's defaults).
# --tcp PORT makes it listen on 127.0.0.1:PORT as well (the benchmark's
# relay), never on another address. --stop takes the folder or the printed
# conninfo, stops the server and removes the folder. --crash stops the
# server at once, as a power cut would (pg_ctl stop -m immediate: no
# shutdown checkpoint, open transactions cut off), and keeps the folder;
# --restart starts it again with the options it was started with (the crash
# tests of drx74 run use both).
set -euo pipefail

die() {
  echo "start-postgres.sh: $*" >&2
  exit 1
}

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
[ -n "$bindir" ] && [ -x "$bindir/pg_ctl" ] || die "no PostgreSQL server found under /usr/lib/postgresql (install the package postgresql)"

as_owner=()
if [ "$(id -u)" = 0 ]; then
  id postgres >/dev/null 2>&1 || die "running as root, but there is no user postgres to run the server"
  as_owner=(runuser -u postgres --)
fi
# Runs a command as the server's user, from / : that user may not be able to
# enter the folder the script was started from (a home folder of mode 700).
as_server() { (cd / && "${as_owner[@]}" "$@"); }

case "${1:-}" in
  --stop | --crash | --restart)
    [ $# = 2 ] || die "usage: start-postgres.sh $1 DIR|CONNINFO"
    dir="$2"
    if [ ! -d "$dir" ]; then
      dir="$(sed -n "s/.*host='\{0,1\}\([^' ]*\).*/\1/p" <<<"$2")"
    fi
    [ -n "$dir" ] && [ -f "$dir/data/PG_VERSION" ] || die "no throwaway cluster at '$2'"
    dir="$(cd "$dir" && pwd)"
    case "$1" in
      --stop)
        as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
        rm -rf -- "$dir"
        ;;
      --crash)
        as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
        ;;
      --restart)
        as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" \
          -o "$(cat "$dir/options")" -w start >/dev/null ||
          { cat "$dir/server.log" >&2; die "the server did not start"; }
        ;;
    esac
    exit 0
    ;;
esac

dir=""
durable=0
tcp_port=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --durable) durable=1; shift ;;
    --tcp)
      [[ "${2:-}" =~ ^[0-9]+$ ]] || die "--tcp takes a port number"
      tcp_port="$2"; shift 2 ;;
    *) die "usage: start-postgres.sh [--dir DIR] [--durable] [--tcp PORT] | --stop|--crash|--restart DIR|CONNINFO" ;;
  esac
done
if [ -z "$dir" ]; then
  # Under $TMPDIR when it is short enough for the server's socket path
  # (at most 107 bytes with "/.s.PGSQL.5432"), else under /tmp.
  base=${TMPDIR:-/tmp}
  [ ${#base} -le 64 ] && [ -d "$base" ] && [ -w "$base" ] || base=/tmp
  dir="$(mktemp -d "$base/payroll-pg-XXXXXX")"
else
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  [ ! -e "$dir/data" ] || die "$dir already holds a cluster"
fi
chmod 755 "$dir"
[ ${#as_owner[@]} = 0 ] || chown postgres: "$dir"

owner="$(as_server id -un)"
caller="$(id -un)"
as_server "$bindir/initdb" -D "$dir/data" -U "$owner" -A trust -E UTF8 --no-locale \
  >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed"; }

if [ -n "$tcp_port" ]; then
  options="-c listen_addresses='127.0.0.1' -c port=$tcp_port"
else
  options="-c listen_addresses=''"
fi
options+=" -c unix_socket_directories='$dir' -c max_connections=200"
if [ "$durable" = 0 ]; then
  options+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
fi
printf '%s' "$options" >"$dir/options"
as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$options" -w start >/dev/null ||
  { cat "$dir/server.log" >&2; die "the server did not start"; }

psql=(as_server "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" ${tcp_port:+-p "$tcp_port"} -U "$owner" -d postgres)
if [ "$caller" != "$owner" ]; then
  "${psql[@]}" -c "CREATE ROLE \"$caller\" LOGIN CREATEDB"
fi
"${psql[@]}" -c "CREATE DATABASE payroll_test OWNER \"$caller\""

if [ -n "$tcp_port" ]; then
  echo "host=$dir port=$tcp_port dbname=payroll_test"
else
  echo "host=$dir dbname=payroll_test"
fi
