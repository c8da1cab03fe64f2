#!/bin/bash
# The program on a real X server ($DISPLAY, see tests/support/with_xvfb.sh): "--update x" ends at once with status 0
# and no window; "--skip-update" opens the window, screenshotted into $2; a store file that cannot be opened is
# reported on standard error and the window still opens. Usage: window_check.sh <varlo> <output folder>
set -u
varlo=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; [ -f "$work/stderr" ] && { echo "stderr:"; cat "$work/stderr"; }; exit 1; }

# Each run gets its own data folder and the development configuration.
export QV_ENV=development
unset NOTE_STORE_DIR

timeout 30 env HOME="$work/update" XDG_DATA_HOME="$work/update/data" "$varlo" --update x 2>"$work/stderr"
status=$?
[ $status -eq 0 ] || fail "--update x ended with status $status"
[ -z "$(xdotool search --name '^Varlo$' 2>/dev/null)" ] || fail "--update x opened a window"
[ ! -e "$work/update/data" ] || fail "--update x touched the data folder"

# A screen drawn on the light window (the menu bar and the first screen: "Loading…", the sign-in screen or "Unable
# to connect"): mostly light pixels, and a few dark ones.
drawn() {
  [ "$(convert "$1" -colorspace Gray -format '%[fx:mean>0.9 && minima<0.3]' info: 2>/dev/null)" = 1 ]
}

# Starts the program with the arguments given, waits for its window to be mapped, screenshots it into $1.
open_window() {
  local shot=$1 home=$2
  shift 2
  env HOME="$home" XDG_DATA_HOME="$home/data" "$varlo" "$@" 2>"$work/stderr" &
  local pid=$!
  local wid=""
  # Searched again and again rather than with --sync, which gives up when the X server reports an error for a
  # window that went away during the search.
  for _ in $(seq 600); do
    wid=$(xdotool search --onlyvisible --pid "$pid" --name '^Varlo$' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$wid" ] || { kill "$pid" 2>/dev/null; fail "no window for $*"; }
  # The window is mapped before it has taken its final size and before the first turn drew it; on a loaded
  # machine both can lag behind, so look again (a hundred times, 0.1 s apart) until it has both.
  local geometry=""
  for _ in $(seq 100); do
    xwd -silent -id "$wid" >"$work/shot.xwd" 2>/dev/null
    convert "$work/shot.xwd" "$shot" 2>/dev/null
    geometry=$(identify -format '%wx%h' "$shot" 2>/dev/null)
    [ "$geometry" = 1270x875 ] && drawn "$shot" && break
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  [ "$geometry" = 1270x875 ] || fail "window of $geometry, not 1270x875"
  drawn "$shot" || fail "the window shows nothing drawn on its background"
}

open_window "$out/varlo_window.png" "$work/skip" --skip-update
[ -f "$work/skip/data/varlo-dev/sync-70d90f25.db" ] || fail "the store was not created in the data folder"

mkdir -p "$work/broken/data/varlo-dev/sync-70d90f25.db"  # a folder where the store file belongs
open_window "$out/varlo_store_failed.png" "$work/broken"
grep -q '^Failed to initialize minimal sync: ' "$work/stderr" || fail "no line about the store"
echo "ok"
