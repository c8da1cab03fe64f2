#!/bin/bash
# Drives the editor demo ($1) on a private X server: xdotool types two lines joined by Shift+Return into the
# editor and sends them with Return, then opens the pick list and chooses "Editor" with the mouse. The demo prints
# what happens; the script waits for each expected line. Needs xvfb and xdotool:
#   tests/support/with_xvfb.sh -s 640x480 toolkit/examples/xvfb_editor.sh build/ci/toolkit/toolkit_editor_demo
set -eu
demo=$1
work=$(mktemp -d)
log=$work/log
trap 'rm -rf "$work"' EXIT
"$demo" >"$log" &
pid=$!
fail() {
  echo "$1"; echo "log:"; cat "$log"; kill $pid 2>/dev/null || true; exit 1
}
for _ in $(seq 50); do
  wid=$(xdotool search --onlyvisible --name "Varlo editor demo" 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "the demo window did not appear"
sleep 1
# Waits until the log's last line is $1.
expect_line() {
  for _ in $(seq 100); do
    [ "$(tail -n 1 "$log")" = "$1" ] && return 0
    sleep 0.1
  done
  fail "expected \"$1\""
}
# Without a window manager the keyboard follows the pointer: it stays over the editor while typing.
xdotool mousemove --window "$wid" 100 30 click 1
sleep 0.3
xdotool type --delay 30 "first line"
expect_line "text first line"
xdotool key shift+Return
expect_line 'text first line\n'
xdotool type --delay 30 "second"
expect_line 'text first line\nsecond'
xdotool key Return
expect_line 'sent first line\nsecond'

# The pick list sits below the two-line editor (padding 20, spacing 20): its field at about y 96, its options 37
# high below it; "Editor" is the second.
xdotool mousemove --window "$wid" 80 100 click 1
sleep 0.3
xdotool mousemove --window "$wid" 80 170 click 1
expect_line "picked Editor"

xdotool key ctrl+q 2>/dev/null || true
wait $pid
