#!/bin/bash
# Runs a command against a private X server: Xvfb picks a free display itself and reports its number once it
# accepts connections (-displayfd), so neither a race for a display number with other tests nor a fixed wait for
# a slow start under load can fail the command. -noreset keeps the server from resetting when its last client
# leaves (a reset refuses the next connection for a moment, so a check that probes the display and then starts
# its program could find it gone). The server goes when the command ends; the command's status is the script's.
#
#   tests/support/with_xvfb.sh [-s WIDTHxHEIGHT] command args...
set -u
size=1600x1000
if [ "${1:-}" = "-s" ]; then size=$2; shift 2; fi

work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
stop_server() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap stop_server EXIT

# The read ends when Xvfb writes the number, or with nothing when it exits before it could.
number=""
read -r -t 60 number <"$work/display" || true
if [ -z "$number" ]; then
  echo "with_xvfb: the X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# -displayfd reports once the server listens; a client connection confirms it.
for _ in $(seq 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

"$@"
