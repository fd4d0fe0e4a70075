#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and for trying the shared server store.
#
#   scripts/pg-cluster.sh start DIR [--tls]   initdb, start, make a role and a database
#   scripts/pg-cluster.sh stop DIR            stop the server and remove the cluster
#   scripts/pg-cluster.sh stop-server DIR     stop the server, keep the cluster
#   scripts/pg-cluster.sh kill DIR            end the server at once (SIGKILL), keep the cluster
#   scripts/pg-cluster.sh restart DIR         start a stopped or killed server of DIR again
#
# The cluster lives in a folder of its own (mode 0700; under /tmp, or the postgres user's home
# when run by root; a short path, for the socket's), which DIR/cluster points at. The server
# listens on a Unix socket in that folder and on 127.0.0.1 at a free port, with scram-sha-256 passwords only; with --tls it also offers TLS,
# with a server certificate signed by a certificate authority made here (DIR/cluster/tls/ca.crt).
# fsync, synchronous_commit and full_page_writes stay on: a write the server acknowledged
# survives a crash of the server or of the machine.
#
# What a client needs is written to DIR/cluster/env (private): PGHOST (the socket folder),
# PGPORT (of both), PGDATABASE and PGUSER of the role "velkaro_test" that owns the database
# "velkaro_test", PGPASSWORD, and VELKARO_PG_ADMIN_USER / VELKARO_PG_ADMIN_PASSWORD of the
# cluster's superuser (for creating companies).
#
# PostgreSQL refuses to run as root: started by root, the server runs as the system user
# "postgres", which then owns the cluster's folder.
set -euo pipefail

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && bindir=$d; done
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-cluster: no PostgreSQL server found (install the postgresql package)" >&2
  exit 1
fi

usage() {
  echo "usage: $0 start|stop|stop-server|kill|restart DIR [--tls]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
cmd=$1
dir=$2
shift 2
tls=0
for a in "$@"; do
  case $a in
    --tls) tls=1 ;;
    *) usage ;;
  esac
done

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

cluster() {
  [ -L "$dir/cluster" ] || { echo "pg-cluster: no cluster in $dir" >&2; exit 1; }
  readlink "$dir/cluster"
}

free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
  echo "pg-cluster: no free port found" >&2
  exit 1
}

start_server() {
  local c=$1 out
  # pg_ctl says "another server might be running" after a crash, as it should: only a
  # failure is worth showing.
  out=$(as_owner "$bindir/pg_ctl" -D "$c/data" -l "$c/server.log" -w -t 60 start 2>&1) ||
    { echo "$out" >&2; tail -20 "$c/server.log" >&2; return 1; }
}

# The processes whose parent is $1 (from /proc: no procps needed).
children_of() {
  local parent=$1 f rest
  for f in /proc/[0-9]*/stat; do
    rest=$(cat "$f" 2>/dev/null) || continue
    rest=${rest##*) }  # past the command name: state, then the parent's PID
    # shellcheck disable=SC2086
    set -- $rest
    if [ "${2:-}" = "$parent" ]; then basename "$(dirname "$f")"; fi
  done
  return 0
}

# A process's state letter (R, S, Z...), or "gone".
state_of() {
  local st
  st=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) || st=
  echo "${st:-gone}"
}

secret() { head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

make_tls() {
  local t=$1/tls
  mkdir -p "$t"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velkaro test CA" \
    -keyout "$t/ca.key" -out "$t/ca.crt" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$t/server.key" -out "$t/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$t/ext"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.crt" -CAkey "$t/ca.key" -CAcreateserial \
    -days 2 -extfile "$t/ext" -out "$t/server.crt" 2>/dev/null
  chmod 0600 "$t/server.key" "$t/ca.key"
}

case $cmd in
  start)
    mkdir -p "$dir"
    # A cluster left by a run that did not stop it is stopped and removed first.
    [ -L "$dir/cluster" ] && "$0" stop "$dir"
    # Run by root, the cluster goes in the home of the postgres user, which it runs as (a path
    # no other program's change of /tmp can close to it); else in the temporary folder.
    base=${TMPDIR:-/tmp}
    if [ "$(id -u)" -eq 0 ] && [ -d /var/lib/postgresql ]; then base=/var/lib/postgresql; fi
    c=$(mktemp -d "$base/velkaro-pg.XXXXXX")
    chmod 0700 "$c"
    ln -s "$c" "$dir/cluster"
    # A start that fails leaves nothing behind: no server, no folder.
    failed_start() {
      if [ -f "$c/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$c/data" -m immediate -w stop >/dev/null 2>&1 || true
      fi
      rm -rf "$c" "$dir/cluster"
    }
    trap failed_start EXIT
    admin_pass=$(secret)
    user_pass=$(secret)
    port=$(free_port)
    umask 077
    printf '%s\n' "$admin_pass" > "$c/admin.pass"
    [ "$tls" -eq 1 ] && make_tls "$c"
    [ "$(id -u)" -eq 0 ] && chown -R postgres: "$c"
    as_owner "$bindir/initdb" -D "$c/data" -U velkaro_admin --pwfile="$c/admin.pass" \
      -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$c/initdb.log" 2>&1 ||
      { cat "$c/initdb.log" >&2; exit 1; }
    {
      echo "listen_addresses = '127.0.0.1'"
      echo "port = $port"
      echo "unix_socket_directories = '$c'"
      echo "password_encryption = 'scram-sha-256'"
      echo "fsync = on"
      echo "synchronous_commit = on"
      echo "full_page_writes = on"
      # After a crash, one syncfs of the file system rather than an fsync of every file.
      echo "recovery_init_sync_method = syncfs"
      echo "max_connections = 200"
      if [ "$tls" -eq 1 ]; then
        echo "ssl = on"
        echo "ssl_cert_file = '$c/tls/server.crt'"
        echo "ssl_key_file = '$c/tls/server.key'"
      fi
    } | as_owner tee -a "$c/data/postgresql.conf" >/dev/null
    printf 'local all all scram-sha-256\nhost all all 127.0.0.1/32 scram-sha-256\n' |
      as_owner tee "$c/data/pg_hba.conf" >/dev/null
    start_server "$c"
    PGPASSWORD=$admin_pass "$bindir/psql" -q -h "$c" -p "$port" -U velkaro_admin -d postgres \
      -v ON_ERROR_STOP=1 -v pass="$user_pass" >/dev/null <<'SQL'
CREATE ROLE velkaro_test LOGIN PASSWORD :'pass';
CREATE DATABASE velkaro_test OWNER velkaro_test;
REVOKE ALL ON DATABASE velkaro_test FROM PUBLIC;
SQL
    {
      echo "PGHOST=$c"
      echo "PGPORT=$port"
      echo "PGDATABASE=velkaro_test"
      echo "PGUSER=velkaro_test"
      echo "PGPASSWORD=$user_pass"
      echo "VELKARO_PG_ADMIN_USER=velkaro_admin"
      echo "VELKARO_PG_ADMIN_PASSWORD=$admin_pass"
    } > "$c/env"
    trap - EXIT
    echo "pg-cluster: server on $c (socket) and 127.0.0.1:$port; settings in $dir/cluster/env"
    ;;
  stop)
    [ -L "$dir/cluster" ] || exit 0
    c=$(cluster)
    if [ -f "$c/data/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$c/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$c"
    rm -f "$dir/cluster"
    ;;
  stop-server)
    c=$(cluster)
    as_owner "$bindir/pg_ctl" -D "$c/data" -m fast -w -t 60 stop >/dev/null
    ;;
  kill)
    # The whole server at once, as a crash would end it: the postmaster and its backends.
    c=$(cluster)
    if [ -f "$c/data/postmaster.pid" ]; then
      pid=$(head -1 "$c/data/postmaster.pid")
      pids="$pid $(children_of "$pid")"
      # shellcheck disable=SC2086
      kill -KILL $pids 2>/dev/null || true
      # Dead once gone or a zombie (which holds no file or memory; its parent reaps it).
      for p in $pids; do
        while [ "$(state_of "$p")" != gone ] && [ "$(state_of "$p")" != Z ]; do sleep 0.01; done
      done
      # A postmaster not yet reaped still answers to its PID, and a new one would take it for a
      # running server: its lock files go with it.
      if [ "$(state_of "$pid")" = Z ]; then
        as_owner rm -f "$c/data/postmaster.pid" "$c"/.s.PGSQL.*.lock
      fi
    fi
    ;;
  restart)
    c=$(cluster)
    start_server "$c"
    ;;
  *)
    usage
    ;;
esac
