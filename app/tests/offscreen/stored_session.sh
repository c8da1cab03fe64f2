#!/bin/bash
# The built program with a stored session reaches the sync socket without a sign-in: a devserver on a free port
# (its demo seed), a token of its demo user in the session file of the program's data folder, the program started
# offscreen against that server, until the server reports the user's sync connection (30 s at most).
# Usage: stored_session.sh <varlo> <devserver>
set -u
varlo=$1
devserver=$2
work=$(mktemp -d)
server_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  for log in server.log program.log; do [ -f "$work/$log" ] && { echo "--- $log"; tail -n 40 "$work/$log"; }; done
  exit 1
}

demo_user=00000000-0000-4000-8000-000000000001
mkdir -p "$work/server"
NO_COLOR=1 "$devserver" --port 0 --data "$work/server" >"$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.log" | head -1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the devserver ended"
  sleep 0.1
done
[ -n "$port" ] || fail "the devserver named no port"

token=$("$devserver" token --user "$demo_user" --data "$work/server") || fail "no token"
# The program's data folder (XDG data folder, development configuration) with the session file the sign-in keeps.
data="$work/home/data/varlo-dev"
mkdir -p "$data"
(umask 077 && printf '{"access_token":"%s","refresh_token":"unused"}' "$token" >"$data/session_tokens.json")

base="http://127.0.0.1:$port"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_DATA_HOME="$work/home/data" QT_QPA_PLATFORM=offscreen \
  NO_COLOR=1 QV_ENV=development AUTH_API_URL="$base" SEARCH_API_URL="$base" SYNC_WS_URL="ws://127.0.0.1:$port/sync" \
  COLLAB_WS_URL="ws://127.0.0.1:9" "$varlo" >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 300); do
  grep -q "sync connection opened for user $demo_user" "$work/server.log" && { echo "ok"; exit 0; }
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
  sleep 0.1
done
fail "no sync connection for the stored session within 30 s"
