#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server of its own.
#
# Usage: tests/server/with-postgres.sh COMMAND [ARG...]
#
# The server is made from Debian's packages (postgresql) in a fresh temporary
# folder, listens on 127.0.0.1 only, on a free port, behind a random password,
# and is stopped and removed when COMMAND ends, however it ends. COMMAND gets:
#   VN_BOARD_POSTGRES  a libpq connection URI for an empty database "board"
#                      whose owner, "board", may also create more databases
#   VN_POSTGRES_BIN    the folder of the server's own programs (psql, pg_ctl)
# and its exit status is the script's.
#
# PostgreSQL refuses to run as root; under root the server runs as
# VN_POSTGRES_USER (default: nobody), which needs nothing but the folder.
set -euo pipefail

[[ $# -ge 1 ]] || {
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
}

# The newest server the machine has; pg_config on PATH is the client's.
bin=
for candidate in /usr/lib/postgresql/*/bin; do
    [[ -x $candidate/initdb ]] && bin=$candidate
done
if [[ -z $bin ]]; then
    echo "with-postgres: no PostgreSQL server (scripts/install-deps.sh board-postgres)" >&2
    exit 2
fi

as_server=()
if [[ $(id -u) -eq 0 ]]; then
    as_server=(setpriv --reuid="${VN_POSTGRES_USER:-nobody}" --regid="$(id -g "${VN_POSTGRES_USER:-nobody}")"
        --clear-groups --)
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/vn-postgres.XXXXXX")
data=$folder/data
started=0
child=
stop() {
    local status=$?
    if [[ -n $child ]]; then
        kill -TERM "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    if [[ $started -eq 1 ]]; then
        "${as_server[@]}" "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    exit "$status"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The password travels in a file only the server's user reads; the folder is
# that user's alone.
password=$(head -c 18 /dev/urandom | base64 | tr '+/' 'AB')
printf '%s\n' "$password" >"$folder/password"
chmod 700 "$folder"
chmod 600 "$folder/password"
[[ ${#as_server[@]} -eq 0 ]] || chown -R "${VN_POSTGRES_USER:-nobody}" "$folder"

"${as_server[@]}" "$bin/initdb" -D "$data" -U board --pwfile="$folder/password" \
    --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 --no-sync >"$folder/initdb.log" 2>&1 || {
    cat "$folder/initdb.log" >&2
    exit 2
}

# A free port: the kernel names one, and the rare one taken again before the
# server binds it only costs another try.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Nothing a crash would cost matters here, so the server skips the disk's
# flushes; its socket file stays in the folder, not in /run.
options="-c listen_addresses=127.0.0.1 -c unix_socket_directories='$folder' -c fsync=off"
options+=" -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
for _ in 1 2 3 4 5; do
    port=$(free_port)
    if "${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$folder/server.log" -w -t 60 \
        -o "$options -p $port" start >/dev/null 2>&1; then
        started=1
        break
    fi
done
if [[ $started -ne 1 ]]; then
    echo "with-postgres: the server did not start:" >&2
    tail -n 20 "$folder/server.log" >&2 || true
    exit 2
fi

export VN_BOARD_POSTGRES="postgresql://board:$password@127.0.0.1:$port/board"
export VN_POSTGRES_BIN=$bin
PGPASSWORD=$password "$bin/psql" -q -X -h 127.0.0.1 -p "$port" -U board -d postgres \
    -c 'CREATE DATABASE board' >/dev/null

# The command runs in the background so that a signal to this script is
# handled at once (bash runs traps only between commands) and passed on.
"$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
child=
exit "$status"
