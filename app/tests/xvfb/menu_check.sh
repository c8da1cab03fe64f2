#!/bin/bash
# The menu bar on a real X server ($DISPLAY, see tests/support/with_xvfb.sh), through app_menu_probe: Ctrl+Shift+Z
# reaches Redo (4) once and Ctrl+F Find (10); in the focused field Ctrl+V pastes and sends no Paste (7); F11 toggles
# full screen; Ctrl+Q quits. Usage: menu_check.sh <app_menu_probe>
set -u
probe=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; echo "output:"; cat "$work/out"; exit 1; }

"$probe" >"$work/out" 2>"$work/err" &
pid=$!
wid=""
for _ in $(seq 300); do
  wid=$(xdotool search --onlyvisible --name '^Varlo menu probe$' 2>/dev/null | head -1)
  [ -n "$wid" ] && grep -q '^opened$' "$work/out" && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no window"
# Waits until the output holds the line $1 (a fixed string), for up to 10 s.
expect() {
  for _ in $(seq 100); do
    grep -qxF "$1" "$work/out" && return 0
    sleep 0.1
  done
  fail "no line \"$1\""
}

sleep 0.3
# A click below the field gives the window the keyboard without focusing the field.
xdotool mousemove --window "$wid" 250 250 click 1
sleep 0.3
xdotool key --window "$wid" ctrl+shift+z
expect "menu 4"
xdotool key --window "$wid" ctrl+f
expect "menu 10"
[ "$(grep -cxF 'menu 4' "$work/out")" = 1 ] || fail "Redo arrived more than once"

printf 'pasted' | xclip -selection clipboard
xdotool mousemove --window "$wid" 100 80 click 1
sleep 0.3
xdotool key --window "$wid" ctrl+v
expect "text pasted"
sleep 0.3
grep -qxF "menu 7" "$work/out" && fail "Paste reached the menu while the field had the key"

xdotool key --window "$wid" F11
expect "fullscreen 1"
xdotool key --window "$wid" F11
expect "fullscreen 0"

xdotool key --window "$wid" ctrl+q
expect "menu 2"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Quit did not end the probe"
wait "$pid"
echo "menu check passed"
